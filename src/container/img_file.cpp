/*
 * Turns a 12-byte header and the block behind it into an ImgFile, and an image and block back into
 * a file. Reading from a header or from a raw block meets in read_block_of(), so the header check,
 * block read and frame count run in the same order for both. Both writers build their header
 * through header_of(), which takes the data size from the block being written. Before an output
 * replaces a file, check_replaceable() asks img_like_header() whether that file could be an IMG.
 */
#include "container/img_file.hpp"

#include <algorithm>

#include "core/bytes.hpp"
#include "decode/dispatch.hpp"
#include "input/picture_mark.hpp"
#include "output/files/temp_file.hpp"
#include "platform/files.hpp"

namespace dorvask {

namespace {

// Low byte first: bytes 40 01 (hex) at offset 4 give a width of 0x0140, or 320. `at` + 1 must lie
// inside the header.
std::uint16_t u16_at(const HeaderBytes& bytes, std::size_t at) { return load_le16(bytes.data() + at); }

void put16_at(HeaderBytes& bytes, std::size_t at, std::uint32_t value) {
  store_le16(bytes.data() + at, static_cast<std::uint16_t>(value));
}

constexpr std::size_t kWidthAt = 4;
constexpr std::size_t kHeightAt = 6;
constexpr std::size_t kCompressionAt = 8;
constexpr std::size_t kDataSizeAt = 10;

}  // namespace

ImageDesc parse_img_header(const HeaderBytes& bytes, std::int32_t frames) {
  ImageDesc desc;
  std::copy_n(bytes.begin(), desc.lead_bytes.size(), desc.lead_bytes.begin());
  desc.width = u16_at(bytes, kWidthAt);
  desc.height = u16_at(bytes, kHeightAt);
  desc.compression = u16_at(bytes, kCompressionAt);
  desc.data_size = u16_at(bytes, kDataSizeAt);  // a header's size is always below 65536
  desc.frames = frames;
  return desc;
}

HeaderBytes format_img_header(const ImageDesc& desc) {
  HeaderBytes bytes{};
  std::copy(desc.lead_bytes.begin(), desc.lead_bytes.end(), bytes.begin());
  put16_at(bytes, kWidthAt, desc.width);
  put16_at(bytes, kHeightAt, desc.height);
  put16_at(bytes, kCompressionAt, desc.compression);
  put16_at(bytes, kDataSizeAt, desc.data_size);
  return bytes;
}

std::array<std::uint8_t, 4> lead_bytes_of(std::uint32_t lead) {
  std::array<std::uint8_t, 4> bytes{};
  store_be32(bytes.data(), lead);
  return bytes;
}

Error check_img_header(const ImageDesc& desc) {
  if (desc.height == 0 || desc.width == 0) return message::header_zero_side();
  // An empty Error tests false, which is why callers can write `if (Error error = ...) return
  // error;` and go on when nothing is wrong.
  return {};
}

std::optional<Error> size_warning(const ImageDesc& desc) {
  // The product of two 16-bit values always fits in 32 bits.
  if (desc.data_size == desc.frame_pixels()) return std::nullopt;
  return message::size_warning(desc.width, desc.height, static_cast<std::int32_t>(desc.data_size));
}

namespace {

// The steps after the header: the check, the block, the count.
Error read_block_of(ImageInput& input, bool rest_of_input, const ImgReading& how, ImgFile& file) {
  // An empty std::function tests false; calling one would throw. The callback sees the frames as
  // given, not as counted, because the block has not been read yet.
  if (how.check_header) {
    if (Error error = how.check_header(file.image)) return error;
  }
  Result<DataBlock> block = rest_of_input ? input.read_rest() : input.read_block(file.image.data_size);
  if (!block.ok()) return block.error();
  file.block = block.take();
  // After read_rest() the block's length may have nothing to do with the size the caller gave, so
  // the block's own size takes over. This comes before the count, which is handed the image too.
  file.image.data_size = file.block.size();
  if (how.count_frames) {
    file.counted = count_frames(file.image, file.block);
    file.image.frames = file.counted.frames;
  }
  return {};
}

}  // namespace

Result<ImgFile> read_img(ImageInput& input, const ImgReading& how) {
  Result<HeaderBytes> header = input.read_header();
  if (!header.ok()) return header.error();
  ImgFile file;
  // The mark is looked for in the raw bytes before they are parsed, since a picture's first bytes
  // would otherwise pass for a width, height and size.
  if (how.tell_pictures) {
    file.picture = picture_mark(header.value());
    if (file.picture) return file;
  }
  file.image = parse_img_header(header.value(), how.frames);
  if (how.refuse_zero_side) {
    if (Error error = check_img_header(file.image)) return error;
  }
  if (Error error = read_block_of(input, false, how, file)) return error;
  return file;
}

Result<ImgFile> read_raw_block(ImageInput& input, const ImageDesc& given, bool rest_of_input, const ImgReading& how) {
  ImgFile file;
  file.image = given;
  if (Error error = read_block_of(input, rest_of_input, how, file)) return error;
  return file;
}

Result<ImgFile> read_img_file(const std::string& path, const ImgReading& how) {
  Result<ImageInput> input = ImageInput::open_file(path);
  if (!input.ok()) return input.error();
  return read_img(input.value(), how);
}

namespace {

// The header of a file whose block is `block_size` bytes long.
HeaderBytes header_of(const ImageDesc& image, std::size_t block_size) {
  // Works on a copy: the caller's data_size is ignored here and left unchanged.
  ImageDesc header = image;
  header.data_size = static_cast<std::uint32_t>(block_size);
  return format_img_header(header);
}

}  // namespace

std::vector<std::uint8_t> img_file_bytes(const ImageDesc& image, std::span<const std::uint8_t> block) {
  const HeaderBytes header = header_of(image, block.size());
  std::vector<std::uint8_t> file(header.size() + block.size());
  std::copy(header.begin(), header.end(), file.begin());
  std::copy(block.begin(), block.end(), file.begin() + static_cast<std::ptrdiff_t>(header.size()));
  return file;
}

Error write_img_file(const std::string& path, const ImageDesc& image, std::span<const std::uint8_t> block, bool raw,
                     bool make_folders) {
  Result<TempFile> file = TempFile::create(path, make_folders);
  if (!file.ok()) return file.error();
  // A failed write returns before commit(), the step that puts the file at `path`, so a partial
  // file does not take its place.
  if (!raw) {
    if (Error error = file.value().write(header_of(image, block.size()))) return error;
  }
  if (Error error = file.value().write(block)) return error;
  return file.value().commit();
}

std::optional<ImageDesc> img_like_header(const std::string& path) {
  const std::optional<platform::FileStatus> status = platform::file_status(path);
  // Tested before opening, because opening a pipe for reading can wait for a writer.
  if (!status || status->type != platform::FileType::regular) return std::nullopt;
  HeaderBytes header{};
  // Stays 0 when the open fails, so an unreadable file and one shorter than a header both end at
  // the size test below.
  std::size_t got = 0;
  if (const int fd = platform::open_for_reading(path); fd >= 0) {
    int error = 0;
    got = platform::read_fully(fd, header.data(), header.size(), error);
    (void)platform::close_file(fd);
  }
  if (got != header.size() || picture_mark(header)) return std::nullopt;
  const ImageDesc image = parse_img_header(header, 1);
  // The header has no frame count to look a decoder up with, so the code is accepted if one is
  // found for either one frame or two. The image returned still says 1.
  ImageDesc frames = image;
  frames.frames = 2;
  // The sum is made in 64 bits and compared with the file's size: a data size of 64000 needs at
  // least 64012 bytes, and a longer file passes.
  const bool img = !check_img_header(image) &&
                   (image.compression == 0 || find_dispatch(image) != nullptr || find_dispatch(frames) != nullptr) &&
                   kImgHeaderSize + std::uint64_t{image.data_size} <= status->size;
  if (!img) return std::nullopt;
  return image;
}

Error check_replaceable(const std::string& path, bool raw) {
  const std::optional<platform::FileStatus> status = platform::file_status(path);
  if (!status || status->type != platform::FileType::regular || status->size == 0) return {};
  // `raw` is tested first, so for a raw block the existing file is not opened at all.
  if (raw || img_like_header(path)) return {};
  return message::encode_output_not_img(path);
}

}  // namespace dorvask
