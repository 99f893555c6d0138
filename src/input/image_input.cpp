#include "input/image_input.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <stdexcept>

#include "core/limits.hpp"
#include "platform/files.hpp"
#include "platform/mapping.hpp"

namespace dorvask {

namespace {

// Reading from a pipe starts with this much room and doubles it as data
// arrives, so memory follows what the input holds.
constexpr std::size_t kFirstChunk = std::size_t{64} << 10;

// Blocks of at least this many bytes are mapped rather than read.
constexpr std::size_t kMapAtLeast = std::size_t{64} << 10;

using platform::read_fully;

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
  const std::optional<platform::FileStatus> status = platform::file_status(fd);
  if (!status || status->type != platform::FileType::regular) return std::nullopt;
  const std::optional<std::uint64_t> at = platform::file_position(fd);
  if (!at) return FileRest{};
  FileRest file{*at, 0};
  if (*at < status->size) file.rest = status->size - *at;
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
  (void)platform::seek_to(fd, file->at + length);
  return DataBlock(std::move(mapped), size);
}

// What a file that is not a regular file is, for the message that skips it.
const char* file_kind(platform::FileType type) {
  switch (type) {
    case platform::FileType::folder:
      return "a folder";
    case platform::FileType::character_device:
      return "a character device";
    case platform::FileType::block_device:
      return "a block device";
    case platform::FileType::fifo:
      return "a FIFO";
    case platform::FileType::socket:
      return "a socket";
    default:
      return "neither a file nor a folder";
  }
}

}  // namespace

Result<ImageInput> ImageInput::open(const std::string& path) {
  if (path == "-") return ImageInput(platform::kStandardInput, false);
  const int fd = platform::open_for_reading(path);
  if (fd < 0) return message::input_open(errno, path);
  return ImageInput(fd, true);
}

Result<ImageInput> ImageInput::open_file(const std::string& path) {
  // Only a regular file, judged before it is opened (opening a device may do
  // something of its own) and again once it is, in case it changed between.
  std::optional<platform::FileStatus> status = platform::file_status(path);
  if (status && status->type != platform::FileType::regular) return message::input_not_regular(file_kind(status->type));
  // Should a FIFO take the file's place, the open does not wait for a
  // writer.
  const int fd = platform::open_for_reading(path, true);
  if (fd < 0) return message::input_open(errno, path);
  status = platform::file_status(fd);
  if (status && status->type != platform::FileType::regular) {
    (void)platform::close_file(fd);
    return message::input_not_regular(file_kind(status->type));
  }
  platform::wait_for_reads(fd);
  return ImageInput(fd, true);
}

ImageInput::~ImageInput() {
  if (owned_) (void)platform::close_file(fd_);
}

void ImageInput::skip(std::uint64_t offset) {
  // A fresh file starts at 0; standard input wherever it stands.
  if (owned_ ? platform::seek_to(fd_, offset) : platform::seek_by(fd_, offset)) return;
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
