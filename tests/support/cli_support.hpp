// Running the built dorvask executable on fixtures in a temporary folder.
#pragma once

#include <cstdint>
#include <map>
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

// A fresh folder per test, removed with its contents afterwards.
class TempDir {
 public:
  TempDir();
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

  // Every regular file below the folder that is not a fixture.
  Files outputs() const;

 private:
  std::string path_;
  std::set<std::string> fixtures_;
};

// Checks a run against what it should give: exit status, standard error
// byte for byte, nothing on standard output, and exactly `files` written
// (as outputs() finds them).
void expect_result(const TempDir& dir, const RunResult& result, int status, const std::string& err,
                   const Files& files);

// 768 bytes; entry i is (i, i ^ 0xA5, 255 - i), so entry 0 is not black.
Bytes test_palette();

// The 12-byte IMG header; the four lead bytes are 0xC0 to 0xC3.
Bytes img_header(std::uint16_t width, std::uint16_t height, std::uint16_t compression, std::uint16_t data_size);

// The bytes 1, 2, 3, ... (wrapping at 256), `count` of them.
Bytes sequence(std::size_t count);

Bytes join(std::initializer_list<Bytes> parts);

// The binary PPM dorvask writes for `indices` looked up in test_palette().
Bytes ppm(int width, int height, const Bytes& indices);

}  // namespace dorvask::test
