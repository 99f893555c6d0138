#include "output/files/file_copy.hpp"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "output/files/temp_file.hpp"
#include "platform/files.hpp"

namespace dorvask {

namespace {

// Closes the source however the copy ends.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) platform::close_file(fd);
  }
};

}  // namespace

Error copy_file(const std::string& from, const std::string& to, bool make_folders) {
  constexpr std::size_t kChunk = std::size_t{1} << 18;
  const Descriptor source{platform::open_for_reading(from)};
  if (source.fd < 0) return message::input_open(errno, from);
  Result<TempFile> file = TempFile::create(to, make_folders);
  if (!file.ok()) return file.error();
  // One buffer a thread for all its copies: a batch copies thousands of
  // files, and clearing a fresh buffer for each costs more than the copy.
  thread_local std::vector<std::uint8_t> chunk(kChunk);
  while (true) {
    int error = 0;
    const std::size_t got = platform::read_fully(source.fd, chunk.data(), chunk.size(), error);
    if (error != 0) return message::input_open(error, from);
    if (got == 0) break;
    if (Error failed = file.value().write(std::span<const std::uint8_t>(chunk.data(), got))) return failed;
    if (got < chunk.size()) break;
  }
  return file.value().commit();
}

}  // namespace dorvask
