#include "support/cli_support.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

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

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "dorvask_cli_XXXXXX").string();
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
  std::vector<char*> argv;
  std::string program = DORVASK_BINARY;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Unnamed files rather than pipes: no need to drain two streams at once.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) throw std::runtime_error("tmpfile failed");

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Without the namespace, or where the executable is out of an
    // unprivileged user's reach, the run cannot show what it is meant to.
    if (unprivileged && (::unshare(CLONE_NEWUSER) != 0 || ::access(argv[0], X_OK) != 0)) ::_exit(125);
    if (::chdir(path_.c_str()) != 0 || ::dup2(::fileno(out), 1) < 0 || ::dup2(::fileno(err), 2) < 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }

  int wait_status = 0;
  while (::waitpid(child, &wait_status, 0) < 0) {
  }
  RunResult result;
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.status = 128 + WTERMSIG(wait_status);
  }
  result.out = read_all(out);
  result.err = read_all(err);
  std::fclose(out);
  std::fclose(err);
  return result;
}

Files TempDir::outputs() const {
  Files files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path_)) {
    const std::string name = fs::relative(entry.path(), path_).string();
    if (fixtures_.count(name) != 0 || !entry.is_regular_file()) continue;
    files[name] = read_file(entry.path());
  }
  return files;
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
  Bytes bytes(header.begin(), header.end());
  const Bytes palette = test_palette();
  for (const std::uint8_t index : indices) {
    bytes.insert(bytes.end(), palette.begin() + 3 * index, palette.begin() + 3 * index + 3);
  }
  return bytes;
}

}  // namespace dorvask::test
