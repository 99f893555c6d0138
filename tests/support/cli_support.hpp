// Running the built dorvask executable on fixtures in a temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/bytes.hpp"

// Skips a test that needs what only a POSIX system has, saying what; on
// Windows its Windows meaning is tested beside it where there is one.
// A test that runs one of this machine's Linux programs (an independent
// reader, a shell script) skips on Windows too: there the Windows build's
// files are compared with the Linux build's byte for byte instead.
#ifdef _WIN32
#define DORVASK_POSIX_ONLY(what) GTEST_SKIP() << "POSIX only: " << (what)
#define DORVASK_LINUX_TOOL(tool)                                                                      \
  GTEST_SKIP() << "needs " << (tool) << ", a Linux program here; the Windows build's outputs are " \
               << "compared with the Linux build's instead"
#else
#define DORVASK_POSIX_ONLY(what) static_cast<void>(what)
#define DORVASK_LINUX_TOOL(tool) static_cast<void>(tool)
#endif

namespace dorvask::test {

// Output files by path relative to the folder.
using Files = std::map<std::string, Bytes>;

struct RunResult {
  int status = -1;  // exit status; 128 + signal number when killed
  std::string out;  // what reached standard output, a file or the terminal
  std::string err;
  long peak_kib = 0;  // the most memory the process held at once
};

// Where the run's standard streams lead, and whose rights it has.
struct RunSetup {
  // Run in a new user namespace, where even root's process has no right to
  // override file permissions; status 125 means the namespace could not be
  // made or the executable is not reachable from it.
  bool unprivileged = false;
  // Standard input: a pipe that delivers these bytes and then ends. None:
  // the test's own standard input.
  std::optional<Bytes> stdin_pipe = std::nullopt;
  // Standard output: a pseudo-terminal instead of a file.
  bool stdout_terminal = false;
  // Standard error: a pseudo-terminal; err is what it received, with the
  // terminal's newline translation.
  bool stderr_terminal = false;
  // Writes past this many bytes of a file fail (RLIMIT_FSIZE, with SIGXFSZ
  // as a shell leaves it, which the program must ignore), as on a disk that
  // fills up in the middle of a file.
  std::optional<std::uint64_t> file_size_limit = std::nullopt;
  // At most this many bytes of address space (RLIMIT_AS, as ulimit -v sets
  // it). A build with the address sanitizer cannot start under one: it
  // aborts at once, naming ReserveShadowMemoryRange.
  std::optional<std::uint64_t> address_space_limit = std::nullopt;
};

// Why a pseudo-terminal cannot be had (no /dev/pts, as in some containers),
// for a test that needs one to skip saying so; none when one can.
std::optional<std::string> pseudo_terminal_missing();

// A fresh folder per test, removed with its contents afterwards: in the
// system's temporary folder, or in `parent`.
class TempDir {
 public:
  explicit TempDir(const std::string& parent = {});
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& name) const { return path_ + "/" + name; }

  // Fixtures: files and folders the test makes. outputs() leaves them out.
  void write(const std::string& name, const Bytes& bytes);
  void make_dir(const std::string& name);

  // Runs the executable with `args` (after the program name), without a
  // shell, in this folder as working directory.
  RunResult run(const std::vector<std::string>& args, const RunSetup& setup = {}) const;

  // Runs it as run() does, calling `ready` every millisecond or so until it
  // returns true, then sends the process `signal` and waits for it to end.
  RunResult run_until(const std::vector<std::string>& args, const std::function<bool()>& ready, int signal) const;

  // Every name below the folder, files and folders and anything else,
  // relative to it.
  std::set<std::string> names() const;

  // Every regular file below the folder that is not a fixture.
  Files outputs() const;

 private:
  std::string path_;
  std::set<std::string> fixtures_;
};

// A UTF-8 name as the system's path, and a path as UTF-8 with "/" between
// its parts, on every system.
std::filesystem::path file_path(const std::string& utf8);
std::string path_text(const std::filesystem::path& path);

// A file's bytes; none for a file that cannot be read.
Bytes read_file(const std::string& path);

// A shell command's exit status and its standard output and standard
// error together.
struct ShellResult {
  int status = -1;
  std::string output;
};
ShellResult run_shell(const std::string& command);

// Runs a program of the build with `args`, not through a shell, its output
// dropped; its exit status (-1 when it cannot be started).
int run_program(const std::string& program, const std::vector<std::string>& args);

// 768 bytes; entry i is (i, i ^ 0xA5, 255 - i), so entry 0 is not black.
Bytes test_palette();

// The 12-byte IMG header; the four lead bytes are 0xC0 to 0xC3.
Bytes img_header(std::uint16_t width, std::uint16_t height, std::uint16_t compression, std::uint16_t data_size);

// The bytes 1, 2, 3, ... (wrapping at 256), `count` of them.
Bytes sequence(std::size_t count);

// The binary PPM dorvask writes for `indices` looked up in `palette`.
Bytes ppm(int width, int height, const Bytes& indices, const Bytes& palette = test_palette());

// `bytes` cut or filled with zeros to `size`.
Bytes padded(Bytes bytes, std::size_t size);

using Args = std::vector<std::string>;

inline const std::string kUsage = "usage: dorvask [-p palette] width height size compression frames output input\n";
// After the usage lines of every other form.
inline const std::string kUsageHint = "dorvask --help tells more\n";
// Every form's usage line, for words that point to none.
inline const std::string kEveryUsage =
    "usage: dorvask [options] input output\n"
    "       dorvask [-p palette] width height size compression frames output input\n"
    "       dorvask --batch [options] [-p palette] file-or-folder...\n"
    "       dorvask --info [--json] [options] file-or-folder...\n"
    "       dorvask --encode=CODE [options] -p palette output.img input...\n"
    "dorvask --help tells more\n";

// The warning for a header whose size is not width x height (the
// seven-argument form's).
std::string size_warning(int width, int height, int size);
// What the other forms say: a compressed block's note, with --verbose, and
// the warning of a stored block that holds no whole number of frames.
std::string size_note(int width, int height, int size);
std::string stored_partial_frame(int width, int height, int size);

// The seven positional arguments, after a palette switch naming pal.col, for
// the input "in".
Args convert(std::string width, std::string height, std::string size, std::string compression, std::string frames,
             std::string output = "o00");

// One run and all it must give.
struct Case {
  std::string name;
  Args args;
  std::optional<Bytes> input;  // written as "in"; none: no input file
  int status;
  std::string err;
  Files files;
  std::optional<Bytes> palette = test_palette();  // written as pal.col
  std::string out = {};                           // standard output
  RunSetup setup = {};
};

// Each case in a fresh folder: the exit status, standard error and standard
// output byte for byte, and exactly the files given, byte for byte.
void run_cases(const std::vector<Case>& cases);

void expect_result(const TempDir& dir, const RunResult& result, int status, const std::string& err, const Files& files,
                   const std::string& out = {});

// "dorvask: PATH: " before every line of `text`, as a batch names a file,
// in place of the "dorvask: " that starts a system-error line.
std::string about(const std::string& path, const std::string& text);

}  // namespace dorvask::test
