#include "support/cli_support.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "core/bytes.hpp"
#include "platform/spawn.hpp"

namespace dorvask::test {

namespace fs = std::filesystem;

namespace {

std::string read_all(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  return text;
}

#ifndef _WIN32
// A pseudo-terminal: the side the test reads, and the name the child opens.
struct Terminal {
  int master = -1;
  std::string name;
};

Terminal open_terminal() {
  Terminal terminal;
  terminal.master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal.master < 0 || ::grantpt(terminal.master) != 0 || ::unlockpt(terminal.master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  terminal.name = ::ptsname(terminal.master);
  ::fcntl(terminal.master, F_SETFL, ::fcntl(terminal.master, F_GETFL) | O_NONBLOCK);
  return terminal;
}

}  // namespace

std::optional<std::string> pseudo_terminal_missing() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  std::string why;
  if (master < 0) {
    why = std::string("posix_openpt: ") + std::strerror(errno);
  } else if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    why = std::string("grantpt: ") + std::strerror(errno);
  } else if (const char* name = ::ptsname(master); name == nullptr) {
    why = std::string("ptsname: ") + std::strerror(errno);
  } else if (const int slave = ::open(name, O_RDWR | O_NOCTTY); slave < 0) {
    why = std::string(name) + ": " + std::strerror(errno);
  } else {
    ::close(slave);
  }
  if (master >= 0) ::close(master);
  if (why.empty()) return std::nullopt;
  return "no pseudo-terminal on this machine (" + why + "; is /dev/pts mounted?)";
}

namespace {

// Appends what the terminal holds, waiting up to `wait_ms` for something.
void drain_terminal(int master, std::string& text, int wait_ms) {
  pollfd ready{master, POLLIN, 0};
  if (::poll(&ready, 1, wait_ms) <= 0) return;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = ::read(master, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
}

// A started executable and where its output goes.
struct Child {
  pid_t pid = -1;
  pid_t feeder = -1;  // the process that writes its standard input pipe
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
  Terminal out_terminal;
  Terminal err_terminal;
};

Child start(const std::string& folder, const std::vector<std::string>& args, const RunSetup& setup) {
  std::vector<char*> argv;
  std::string program = DORVASK_BINARY;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  Child child;
  // Unnamed files rather than pipes: no need to drain two streams at once.
  child.out = std::tmpfile();
  child.err = std::tmpfile();
  if (child.out == nullptr || child.err == nullptr) throw std::runtime_error("tmpfile failed");
  if (setup.stdout_terminal) child.out_terminal = open_terminal();
  if (setup.stderr_terminal) child.err_terminal = open_terminal();
  int input[2] = {-1, -1};
  if (setup.stdin_pipe && ::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  child.pid = ::fork();
  if (child.pid < 0) throw std::runtime_error("fork failed");
  if (child.pid == 0) {
    // Without the namespace, or where the executable is out of an
    // unprivileged user's reach, the run cannot show what it is meant to.
    if (setup.unprivileged && (::unshare(CLONE_NEWUSER) != 0 || ::access(argv[0], X_OK) != 0)) ::_exit(125);
    const int out_fd =
        setup.stdout_terminal ? ::open(child.out_terminal.name.c_str(), O_RDWR | O_NOCTTY) : ::fileno(child.out);
    const int err_fd =
        setup.stderr_terminal ? ::open(child.err_terminal.name.c_str(), O_RDWR | O_NOCTTY) : ::fileno(child.err);
    if (::chdir(folder.c_str()) != 0 || out_fd < 0 || err_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) {
      ::_exit(126);
    }
    if (setup.stdin_pipe && ::dup2(input[0], 0) < 0) ::_exit(126);
    if (setup.file_size_limit) {
      const rlimit limit{*setup.file_size_limit, *setup.file_size_limit};
      // As a shell leaves it: the program itself must make the limit a
      // write failure rather than die of it.
      ::signal(SIGXFSZ, SIG_DFL);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (setup.address_space_limit) {
      const rlimit limit{*setup.address_space_limit, *setup.address_space_limit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    // Whatever the test runner ignores or blocks, the signals a test sends
    // reach the program as they would from a shell.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }

  // A process of its own feeds the pipe, so that a reader that stops early
  // or reads late blocks neither side; it ends on SIGPIPE if nobody reads.
  if (setup.stdin_pipe) {
    ::close(input[0]);
    child.feeder = ::fork();
    if (child.feeder < 0) throw std::runtime_error("fork failed");
    if (child.feeder == 0) {
      const Bytes& bytes = *setup.stdin_pipe;
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(input[1], bytes.data() + at, bytes.size() - at);
        if (n <= 0) ::_exit(0);
        at += static_cast<std::size_t>(n);
      }
      ::_exit(0);
    }
    ::close(input[1]);
  }
  return child;
}

// Waits for the child, sending it `signal` once `ready` says so.
RunResult finish(Child& child, const std::function<bool()>* ready, int signal) {
  std::string out_text;
  std::string err_text;
  bool waiting_to_signal = ready != nullptr;
  const bool terminals = child.out_terminal.master >= 0 || child.err_terminal.master >= 0;
  int wait_status = 0;
  struct rusage usage {};
  while (true) {
    const bool poll_child = terminals || waiting_to_signal;
    const pid_t ended = ::wait4(child.pid, &wait_status, poll_child ? WNOHANG : 0, &usage);
    if (ended == child.pid) break;
    if (ended < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (child.out_terminal.master >= 0) drain_terminal(child.out_terminal.master, out_text, 1);
    if (child.err_terminal.master >= 0) drain_terminal(child.err_terminal.master, err_text, 1);
    if (!terminals && waiting_to_signal) ::usleep(500);
    if (waiting_to_signal && (*ready)()) {
      ::kill(child.pid, signal);
      waiting_to_signal = false;
    }
  }
  if (child.feeder > 0) {
    while (::waitpid(child.feeder, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  RunResult result;
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.status = 128 + WTERMSIG(wait_status);
  }
  result.peak_kib = usage.ru_maxrss;
  result.out = read_all(child.out);
  result.err = read_all(child.err);
  std::fclose(child.out);
  std::fclose(child.err);
  if (child.out_terminal.master >= 0) {
    drain_terminal(child.out_terminal.master, out_text, 0);
    ::close(child.out_terminal.master);
    result.out = out_text;
  }
  if (child.err_terminal.master >= 0) {
    drain_terminal(child.err_terminal.master, err_text, 0);
    ::close(child.err_terminal.master);
    result.err = err_text;
  }
  return result;
}

#else  // _WIN32

// On Windows the executable is started through the platform layer, its
// standard output and error led to files, its input to a pipe fed by a
// thread of the test's. What only a POSIX system gives a run (a user
// namespace, a pseudo-terminal, resource limits) is refused: a test that
// needs it skips on Windows before it runs (DORVASK_POSIX_ONLY).
RunResult run_child(const std::string& folder, const std::vector<std::string>& args, const RunSetup& setup,
                    const std::function<bool()>* ready) {
  if (setup.unprivileged || setup.stdout_terminal || setup.stderr_terminal || setup.file_size_limit ||
      setup.address_space_limit) {
    throw std::runtime_error("a run set up as only a POSIX system can (skip the test on Windows)");
  }
  static std::atomic<unsigned> runs{0};
  const fs::path base = fs::temp_directory_path() / ("dorvask_run_" + std::to_string(std::random_device{}()) + "_" +
                                                     std::to_string(runs++));
  const std::string out_name = base.string() + ".out";
  const std::string err_name = base.string() + ".err";
  std::FILE* out = std::fopen(out_name.c_str(), "w+b");
  std::FILE* err = std::fopen(err_name.c_str(), "w+b");
  if (out == nullptr || err == nullptr) throw std::runtime_error("cannot make the files for the run's output");

  int input[2] = {-1, -1};
  if (setup.stdin_pipe && !platform::make_pipe(input)) throw std::runtime_error("pipe failed");
  platform::SpawnRequest request{DORVASK_BINARY, args, folder, input[0], ::fileno(out), ::fileno(err)};
  // Under wine on a heavily loaded machine a start now and then fails for
  // want of the moment's resources; the run itself is what a test is about,
  // so a start is tried a few times before the test fails.
  std::optional<platform::Process> process;
  for (int attempt = 0; attempt < 5 && !(process = platform::spawn(request)); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100 * (attempt + 1)));
  }
  if (input[0] >= 0) ::_close(input[0]);
  if (!process) throw std::runtime_error("cannot start " + request.program);
  // Fed from a thread of its own, so that a reader that stops early or
  // reads late blocks neither side; its writes fail once the run has ended.
  std::thread feeder;
  if (setup.stdin_pipe) {
    feeder = std::thread([&bytes = *setup.stdin_pipe, fd = input[1]] {
      for (std::size_t at = 0; at < bytes.size();) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - at, 1 << 16));
        const int n = ::_write(fd, bytes.data() + at, chunk);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::_close(fd);
    });
  }
  std::optional<int> status;
  if (ready != nullptr) {
    while (!(status = platform::poll_exit(*process))) {
      if ((*ready)()) {
        platform::interrupt(*process);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  RunResult result;
  result.status = status ? *status : platform::wait_for(*process);
  if (feeder.joinable()) feeder.join();
  result.out = read_all(out);
  result.err = read_all(err);
  std::fclose(out);
  std::fclose(err);
  std::error_code ignored;
  fs::remove(out_name, ignored);
  fs::remove(err_name, ignored);
  return result;
}

#endif  // _WIN32

}  // namespace

#ifdef _WIN32
std::optional<std::string> pseudo_terminal_missing() {
  return "POSIX only: a pseudo-terminal (a Windows console is not one, and a test cannot make one)";
}
#endif

std::filesystem::path file_path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

Bytes read_file(const std::string& path) {
  std::ifstream in(file_path(path), std::ios::binary);
  Bytes bytes;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  return bytes;
}

TempDir::TempDir(const std::string& parent) {
  const fs::path folder = parent.empty() ? fs::temp_directory_path() : fs::path(parent);
#ifndef _WIN32
  std::string pattern = (folder / "dorvask_cli_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#else
  // A new name: create_directory tells whether it was made now.
  std::mt19937_64 pick(std::random_device{}());
  for (int attempt = 0; path_.empty(); ++attempt) {
    if (attempt == 100) throw std::runtime_error("cannot make a temporary folder");
    const fs::path candidate = folder / ("dorvask_cli_" + std::to_string(pick() % 1000000000));
    std::error_code error;
    if (fs::create_directory(candidate, error)) path_ = path_text(candidate);
  }
#endif
}

namespace {

// Tests close folders and files to others and to themselves; a user who is
// not root cannot remove what lies in a folder it may not read, so every
// folder is opened again to its owner before the tree goes.
void open_to_owner(const fs::path& folder) {
  std::error_code ignored;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (fs::directory_iterator it(folder, ignored), end; it != end; it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) open_to_owner(it->path());
  }
}

}  // namespace

TempDir::~TempDir() {
  open_to_owner(path_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const Bytes& bytes) {
  std::ofstream out(file_path(at(name)), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + name);
  fixtures_.insert(name);
}

void TempDir::make_dir(const std::string& name) {
  fs::create_directory(file_path(at(name)));
  fixtures_.insert(name);
}

RunResult TempDir::run(const std::vector<std::string>& args, const RunSetup& setup) const {
#ifndef _WIN32
  Child child = start(path_, args, setup);
  return finish(child, nullptr, 0);
#else
  return run_child(path_, args, setup, nullptr);
#endif
}

RunResult TempDir::run_until(const std::vector<std::string>& args, const std::function<bool()>& ready,
                             int signal) const {
#ifndef _WIN32
  Child child = start(path_, args, RunSetup{});
  return finish(child, &ready, signal);
#else
  // Windows has one way to ask a console program to stop, the Ctrl-C and
  // Ctrl-Break events, whatever signal a test names.
  static_cast<void>(signal);
  return run_child(path_, args, RunSetup{}, &ready);
#endif
}

std::set<std::string> TempDir::names() const {
  std::set<std::string> names;
  // Called while a run is going on, whose temporary files come and go: the
  // names are taken from the listing alone, never from a look at the file.
  std::error_code ignored;
  for (fs::recursive_directory_iterator it(path_, fs::directory_options::skip_permission_denied, ignored), end;
       it != end; it.increment(ignored)) {
    names.insert(path_text(it->path().lexically_relative(path_)));
  }
  return names;
}

Files TempDir::outputs() const {
  Files files;
  // A folder the test closed holds no output of the run: it could not write
  // there either.
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied)) {
    const std::string name = path_text(entry.path().lexically_relative(path_));
    if (fixtures_.count(name) != 0 || !entry.is_regular_file()) continue;
    files[name] = read_file(path_text(entry.path()));
  }
  return files;
}

ShellResult run_shell(const std::string& command) {
  ShellResult result;
#ifdef _WIN32
  // The tools the tests call (pngcheck, Python, groff, ...) are this
  // machine's Linux programs, which a Windows program cannot run: the
  // shell answers as one that does not know the command.
  static_cast<void>(command);
  result.status = 127;
  result.output = "a Windows build runs no POSIX shell command\n";
  return result;
#else
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
#endif
}

int run_program(const std::string& program, const std::vector<std::string>& args) {
  const fs::path dropped = fs::temp_directory_path() / ("dorvask_program_" + std::to_string(std::random_device{}()));
  std::FILE* out = std::fopen(path_text(dropped).c_str(), "w+b");
  if (out == nullptr) return -1;
  std::optional<platform::Process> process =
      platform::spawn({program, args, {}, -1, ::fileno(out), ::fileno(out)});
  const int status = process ? platform::wait_for(*process) : -1;
  std::fclose(out);
  std::error_code ignored;
  fs::remove(dropped, ignored);
  return status;
}

Bytes test_palette() {
  Bytes palette;
  for (int i = 0; i < 256; ++i) {
    palette.push_back(static_cast<std::uint8_t>(i));
    palette.push_back(static_cast<std::uint8_t>(i ^ 0xA5));
    palette.push_back(static_cast<std::uint8_t>(255 - i));
  }
  return palette;
}

Bytes img_header(std::uint16_t width, std::uint16_t height, std::uint16_t compression, std::uint16_t data_size) {
  Bytes header = {0xC0, 0xC1, 0xC2, 0xC3};
  for (const std::uint16_t field : {width, height, compression, data_size}) append_le16(header, field);
  return header;
}

Bytes sequence(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  return bytes;
}

Bytes ppm(int width, int height, const Bytes& indices, const Bytes& palette) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes bytes(header.size() + 3 * indices.size());
  std::copy(header.begin(), header.end(), bytes.begin());
  std::uint8_t* at = bytes.data() + header.size();
  for (const std::uint8_t index : indices) {
    at = std::copy_n(palette.data() + 3 * index, 3, at);
  }
  return bytes;
}

Bytes padded(Bytes bytes, std::size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

std::string size_warning(int width, int height, int size) {
  return "IMG file size isn't a multiple of the image height and width.\n(" + std::to_string(width) + ", " +
         std::to_string(height) + ") != " + std::to_string(size) + ".\n";
}

std::string size_note(int width, int height, int size) {
  return "The header's data size " + std::to_string(size) + " is not width x height (" + std::to_string(width) + " x " +
         std::to_string(height) + "), as usual for a compressed block.\n";
}

std::string stored_partial_frame(int width, int height, int size) {
  return "The block of " + std::to_string(size) + " bytes is not a whole number of " + std::to_string(width) + " x " +
         std::to_string(height) + " frames.\n";
}

Args convert(std::string width, std::string height, std::string size, std::string compression, std::string frames,
             std::string output) {
  return {"-p", "pal.col", width, height, size, compression, frames, output, "in"};
}

void expect_result(const TempDir& dir, const RunResult& result, int status, const std::string& err, const Files& files,
                   const std::string& out) {
  EXPECT_EQ(result.status, status);
  EXPECT_EQ(result.err, err);
  EXPECT_TRUE(result.out == out) << "standard output differs: " << result.out.size() << " bytes, not " << out.size();
  const Files written = dir.outputs();
  EXPECT_EQ(written.size(), files.size());
  for (const auto& [name, bytes] : files) {
    const auto found = written.find(name);
    if (found == written.end()) {
      ADD_FAILURE() << "missing output " << name;
    } else {
      EXPECT_TRUE(found->second == bytes) << "output " << name << " differs";
    }
  }
  for (const auto& [name, bytes] : written) {
    if (files.count(name) == 0) ADD_FAILURE() << "unexpected output " << name;
  }
}

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.palette) dir.write("pal.col", *c.palette);
    if (c.input) dir.write("in", *c.input);
    expect_result(dir, dir.run(c.args, c.setup), c.status, c.err, c.files, c.out);
  }
}

std::string about(const std::string& path, const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    // A line's own "dorvask: " (a system-error line's) gives way to the prefix.
    const std::size_t from = text.compare(at, 9, "dorvask: ") == 0 ? at + 9 : at;
    out += "dorvask: " + path + ": " + text.substr(from, next - from);
    at = next;
  }
  return out;
}

}  // namespace dorvask::test
