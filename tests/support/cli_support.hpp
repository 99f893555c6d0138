// Running the built dorvask executable on fixtures in a temporary folder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dorvask::test {

using Bytes = std::vector<std::uint8_t>;
// Output files by path relative to the folder.
using Files = std::map<std::string, Bytes>;

struct RunResult {
  int status = -1;  // exit status; 128 + signal number when killed
  std::string out;
  std::string err;
};

struct RunOptions {
  // In a new user namespace, where even root's process has no right to
  // override file permissions (nor to create files); status 125 means the
  // namespace could not be made or the executable is not reachable from it.
  bool unprivileged = false;
  // Writes past this many bytes of a file fail (RLIMIT_FSIZE, with SIGXFSZ
  // ignored), as on a disk that fills up in the middle of a file.
  std::optional<std::uint64_t> file_size_limit;
  // Standard error is a pseudo-terminal; err is what it received, with the
  // terminal's newline translation.
  bool terminal_stderr = false;
};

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
  // shell, in this folder as working directory. `unprivileged` runs it in a
  // new user namespace, where even root's process has no right to override
  // file permissions; status 125 means the namespace could not be made or
  // the executable is not reachable from it.
  RunResult run(const std::vector<std::string>& args, bool unprivileged = false) const;
  RunResult run(const std::vector<std::string>& args, const RunOptions& options) const;

  // Runs it as run() does, calling `ready` every millisecond or so until it
  // returns true, then sends the process `signal` and waits for it to end.
  // `ready` never returning true is a failure of the test.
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

// A file's bytes; none for a file that cannot be read.
Bytes read_file(const std::string& path);

// 768 bytes; entry i is (i, i ^ 0xA5, 255 - i), so entry 0 is not black.
Bytes test_palette();

// The 12-byte IMG header; the four lead bytes are 0xC0 to 0xC3.
Bytes img_header(std::uint16_t width, std::uint16_t height, std::uint16_t compression, std::uint16_t data_size);

// The bytes 1, 2, 3, ... (wrapping at 256), `count` of them.
Bytes sequence(std::size_t count);

Bytes join(std::initializer_list<Bytes> parts);

// The binary PPM dorvask writes for `indices` looked up in test_palette().
Bytes ppm(int width, int height, const Bytes& indices);

// Checks a run: its exit status, standard error byte for byte, nothing on
// standard output, and exactly `files` written, byte for byte.
void expect_result(const TempDir& dir, const RunResult& result, int status, const std::string& err, const Files& files);

// The two-line warning for a header size other than width x height.
std::string size_warning(int width, int height, int size);

// "dorvask: PATH: " before every line of `text`, as a batch names a file.
std::string about(const std::string& path, const std::string& text);

}  // namespace dorvask::test
