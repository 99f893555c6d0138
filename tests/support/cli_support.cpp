#include "support/cli_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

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

// A started executable and where its output goes.
struct Child {
  pid_t pid = -1;
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
  int terminal = -1;  // the pseudo-terminal's controlling side, when standard error is one
};

Child start(const std::string& folder, const std::vector<std::string>& args, const RunOptions& options) {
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
  std::string terminal_name;
  if (options.terminal_stderr) {
    child.terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (child.terminal < 0 || ::grantpt(child.terminal) != 0 || ::unlockpt(child.terminal) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    terminal_name = ::ptsname(child.terminal);
    ::fcntl(child.terminal, F_SETFL, ::fcntl(child.terminal, F_GETFL) | O_NONBLOCK);
  }

  child.pid = ::fork();
  if (child.pid < 0) throw std::runtime_error("fork failed");
  if (child.pid == 0) {
    // Without the namespace, or where the executable is out of an
    // unprivileged user's reach, the run cannot show what it is meant to.
    if (options.unprivileged && (::unshare(CLONE_NEWUSER) != 0 || ::access(argv[0], X_OK) != 0)) ::_exit(125);
    int err_fd = ::fileno(child.err);
    if (options.terminal_stderr) err_fd = ::open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
    if (::chdir(folder.c_str()) != 0 || ::dup2(::fileno(child.out), 1) < 0 || err_fd < 0 || ::dup2(err_fd, 2) < 0) {
      ::_exit(126);
    }
    if (options.file_size_limit) {
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      ::signal(SIGXFSZ, SIG_IGN);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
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
  return child;
}

// Appends what the terminal holds, waiting up to `wait_ms` for something.
void drain_terminal(int terminal, std::string& text, int wait_ms) {
  pollfd ready{terminal, POLLIN, 0};
  if (::poll(&ready, 1, wait_ms) <= 0) return;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = ::read(terminal, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
}

// Waits for the child, sending it `signal` once `ready` says so.
RunResult finish(Child& child, const std::function<bool()>* ready, int signal) {
  std::string terminal_text;
  bool waiting_to_signal = ready != nullptr;
  int wait_status = 0;
  while (true) {
    const bool poll_child = child.terminal >= 0 || waiting_to_signal;
    const pid_t ended = ::waitpid(child.pid, &wait_status, poll_child ? WNOHANG : 0);
    if (ended == child.pid) break;
    if (ended < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (child.terminal >= 0) {
      drain_terminal(child.terminal, terminal_text, 1);
    } else if (waiting_to_signal) {
      ::usleep(500);
    }
    if (waiting_to_signal && (*ready)()) {
      ::kill(child.pid, signal);
      waiting_to_signal = false;
    }
  }

  RunResult result;
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.status = 128 + WTERMSIG(wait_status);
  }
  result.out = read_all(child.out);
  result.err = read_all(child.err);
  std::fclose(child.out);
  std::fclose(child.err);
  if (child.terminal >= 0) {
    drain_terminal(child.terminal, terminal_text, 0);
    ::close(child.terminal);
    result.err = terminal_text;
  }
  return result;
}

}  // namespace

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  return bytes;
}

TempDir::TempDir(const std::string& parent) {
  std::string pattern = ((parent.empty() ? fs::temp_directory_path() : fs::path(parent)) / "dorvask_cli_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const Bytes& bytes) {
  std::ofstream out(at(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + name);
  fixtures_.insert(name);
}

void TempDir::make_dir(const std::string& name) {
  fs::create_directory(at(name));
  fixtures_.insert(name);
}

RunResult TempDir::run(const std::vector<std::string>& args, bool unprivileged) const {
  RunOptions options;
  options.unprivileged = unprivileged;
  return run(args, options);
}

RunResult TempDir::run(const std::vector<std::string>& args, const RunOptions& options) const {
  Child child = start(path_, args, options);
  return finish(child, nullptr, 0);
}

RunResult TempDir::run_until(const std::vector<std::string>& args, const std::function<bool()>& ready,
                             int signal) const {
  Child child = start(path_, args, RunOptions{});
  return finish(child, &ready, signal);
}

std::set<std::string> TempDir::names() const {
  std::set<std::string> names;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied)) {
    names.insert(fs::relative(entry.path(), path_).string());
  }
  return names;
}

Files TempDir::outputs() const {
  Files files;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied)) {
    const std::string name = fs::relative(entry.path(), path_).string();
    if (fixtures_.count(name) != 0 || !entry.is_regular_file()) continue;
    files[name] = read_file(entry.path());
  }
  return files;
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
  for (const std::uint16_t field : {width, height, compression, data_size}) {
    header.push_back(static_cast<std::uint8_t>(field));
    header.push_back(static_cast<std::uint8_t>(field >> 8));
  }
  return header;
}

Bytes sequence(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  return bytes;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

Bytes ppm(int width, int height, const Bytes& indices) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes bytes(header.size() + 3 * indices.size());
  std::copy(header.begin(), header.end(), bytes.begin());
  const Bytes palette = test_palette();
  std::uint8_t* at = bytes.data() + header.size();
  for (const std::uint8_t index : indices) {
    at = std::copy_n(palette.data() + 3 * index, 3, at);
  }
  return bytes;
}

void expect_result(const TempDir& dir, const RunResult& result, int status, const std::string& err,
                   const Files& files) {
  EXPECT_EQ(result.status, status);
  EXPECT_EQ(result.err, err);
  EXPECT_EQ(result.out, "");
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

std::string size_warning(int width, int height, int size) {
  return "IMG file size isn't a multiple of the image height and width.\n(" + std::to_string(width) + ", " +
         std::to_string(height) + ") != " + std::to_string(size) + ".\n";
}

std::string about(const std::string& path, const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    out += "dorvask: " + path + ": " + text.substr(at, next - at);
    at = next;
  }
  return out;
}

}  // namespace dorvask::test
