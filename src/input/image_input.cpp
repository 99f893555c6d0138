#include "input/image_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <optional>
#include <stdexcept>

#include "core/limits.hpp"

namespace dorvask {

namespace {

// Reading from a pipe starts with this much room and doubles it as data
// arrives, so memory follows what the input holds.
constexpr std::size_t kFirstChunk = std::size_t{64} << 10;

// Blocks of at least this many bytes are mapped rather than read.
constexpr std::size_t kMapAtLeast = std::size_t{64} << 10;

// Reads until `bytes` is full, the input ends or a read fails; returns the
// count read and leaves errno from a failed read in `error`.
std::size_t read_fully(int fd, std::uint8_t* bytes, std::size_t count, int& error) {
  std::size_t got = 0;
  error = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, bytes + got, std::min<std::size_t>(count - got, SSIZE_MAX));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Reads and drops up to `limit` bytes; returns how many there were before
// the input ended or a read failed.
std::uint64_t drop_bytes(int fd, std::uint64_t limit) {
  std::uint8_t sink[kFirstChunk];
  std::uint64_t dropped = 0;
  while (dropped < limit) {
    int error = 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(limit - dropped, sizeof sink));
    const std::size_t got = read_fully(fd, sink, want, error);
    dropped += got;
    if (got < want) break;
  }
  return dropped;
}

// Where a regular file stands and what it still holds from there.
struct FileRest {
  std::uint64_t at = 0;
  std::uint64_t rest = 0;
};

// Nothing for anything but a regular file, which has no size to ask for.
std::optional<FileRest> file_rest(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return FileRest{};
  FileRest file{static_cast<std::uint64_t>(at), 0};
  if (at < status.st_size) file.rest = static_cast<std::uint64_t>(status.st_size - at);
  return file;
}

// The block's bytes straight from the file's pages, where it is a regular
// file holding enough of them for a mapping to pay; the position moves past
// them as a read would have moved it.
std::optional<DataBlock> map_block(int fd, const std::optional<FileRest>& file, std::uint32_t size) {
  if (!file) return std::nullopt;
  const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(size, file->rest));
  if (length < kMapAtLeast) return std::nullopt;
  MappedBytes mapped = MappedBytes::map(fd, file->at, length);
  if (!mapped) return std::nullopt;
  ::lseek(fd, static_cast<off_t>(file->at + length), SEEK_SET);
  return DataBlock(std::move(mapped), size);
}

// What a file that is not a regular file is, for the message that skips it.
const char* file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "neither a file nor a folder";
}

}  // namespace

Result<ImageInput> ImageInput::open(const std::string& path) {
  if (path == "-") return ImageInput(STDIN_FILENO, false);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return message::input_open(errno, path);
  return ImageInput(fd, true);
}

Result<ImageInput> ImageInput::open_file(const std::string& path) {
  // Only a regular file, judged before it is opened (opening a device may do
  // something of its own) and again once it is, in case it changed between.
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return message::input_not_regular(file_kind(status.st_mode));
  }
  // Should a FIFO take the file's place, O_NONBLOCK keeps the open from
  // waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return message::input_open(errno, path);
  if (::fstat(fd, &status) == 0 && !S_ISREG(status.st_mode)) {
    ::close(fd);
    return message::input_not_regular(file_kind(status.st_mode));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return ImageInput(fd, true);
}

ImageInput::~ImageInput() {
  if (owned_) ::close(fd_);
}

void ImageInput::skip(std::uint64_t offset) {
  // A fresh file starts at 0; standard input wherever it stands.
  const int whence = owned_ ? SEEK_SET : SEEK_CUR;
  if (offset <= static_cast<std::uint64_t>(INT64_MAX) && ::lseek(fd_, static_cast<off_t>(offset), whence) >= 0) return;
  (void)drop_bytes(fd_, offset);
}

Result<HeaderBytes> ImageInput::read_header() {
  HeaderBytes bytes{};
  int error = 0;
  const std::size_t got = read_fully(fd_, bytes.data(), bytes.size(), error);
  if (got != bytes.size()) return message::header_read(error != 0 ? error : kEndOfInput);
  return bytes;
}

Result<DataBlock> ImageInput::read_block(std::uint32_t size) {
  // Every offset into the block is a signed 32-bit value.
  if (size > kMaxAddressable) return message::data_size_too_large(size);
  const std::optional<FileRest> file = file_rest(fd_);
  if (std::optional<DataBlock> mapped = map_block(fd_, file, size)) return std::move(*mapped);
  try {
    ByteBuffer bytes;
    std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(size, file ? file->rest : kFirstChunk));
    std::size_t got = 0;
    while (true) {
      bytes.resize(room);
      int error = 0;
      got += read_fully(fd_, bytes.data() + got, room - got, error);
      // A short block is not an error: the unread rest reads as zero.
      if (got < room || room == size) break;
      room = std::min<std::size_t>(size, std::max(2 * room, kFirstChunk));
    }
    bytes.resize(got);
    return DataBlock(std::move(bytes), size);
  } catch (const std::bad_alloc&) {
    return message::out_of_memory();
  } catch (const std::length_error&) {
    return message::out_of_memory();
  }
}

Result<DataBlock> ImageInput::read_rest() {
  if (const std::optional<FileRest> file = file_rest(fd_)) {
    if (file->rest > static_cast<std::uint64_t>(kMaxAddressable)) {
      return message::data_size_too_large(static_cast<std::int64_t>(file->rest));
    }
    return read_block(static_cast<std::uint32_t>(file->rest));
  }
  // A stream says how long it is only by ending: read one byte past the
  // largest block to tell a stream that ends there from a longer one.
  Result<DataBlock> block = read_block(static_cast<std::uint32_t>(kMaxAddressable));
  if (!block.ok()) return block;
  const std::span<const std::uint8_t> held = block.value().held();
  if (held.size() == static_cast<std::size_t>(kMaxAddressable)) {
    std::uint8_t more = 0;
    int error = 0;
    if (read_fully(fd_, &more, 1, error) == 1) {
      return message::data_size_too_large(kMaxAddressable + 1);
    }
  }
  const auto read = static_cast<std::uint32_t>(held.size());
  return block.take().with_size(read);
}

std::uint64_t ImageInput::count_rest() {
  if (const std::optional<FileRest> file = file_rest(fd_)) return file->rest;
  return drop_bytes(fd_, UINT64_MAX);
}

}  // namespace dorvask
