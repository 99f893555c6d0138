// Write-back, exact by construction: a picture and a code in, the block
// encoded, decoded again through the dispatch and compared with the picture,
// and its frames counted as a reader counts them.
// A layout that cannot hold the picture must say so with one of its own
// errors, which is checked where it can be (a header size by the raw block's
// size, a stride overlap by the picture itself, a frame form by the
// decoders' table); `auto` must pick the smallest block of all codes, ties
// to the lower code. An input is
//
//   code choice (u8), flags (u8), width (u16), height (u16), frames (u8),
//   then the bytes the pixels are made from
//
// The code choice picks one of the codes below, `auto`, or the 16-bit code
// that follows the fields. Flags: bit 0 writes a raw block (no header), bits
// 1 and 2 choose how the pixels are made from the bytes: as they come,
// rows picked from a few, runs of a value, or one sequence read through the
// 256-byte stride (so that wide rows overlap as that layout needs); bits 3
// to 7, with code 2, the stretches (2 to 33) in which the byte run-length
// stream of all the pixels is made as well, to be compared with the one
// made in one pass and checked in its stretches, whole and with a byte
// changed.
#include <algorithm>
#include <vector>

#include "core/codecs.hpp"
#include "decode/decoders.hpp"
#include "decode/dispatch.hpp"
#include "decode/frame_count.hpp"
#include "encode/encode.hpp"
#include "fuzz_support.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

namespace {

constexpr std::size_t kAuto = std::size(kCodecCodes);
constexpr std::size_t kChoices = kAuto + 2;
// Pictures stay small enough for thousands of runs a second.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 16;
constexpr int kMaxFrames = 40;  // past the framed form's 31

enum class Make : std::uint8_t { as_given, picked_rows, runs, strided };

std::vector<std::uint8_t> make_pixels(Make make, const ImageDesc& image, std::span<const std::uint8_t> bytes) {
  const std::size_t count = static_cast<std::size_t>(image.total_pixels());
  std::vector<std::uint8_t> pixels(count, 0);
  if (bytes.empty()) return pixels;
  const auto byte = [&](std::size_t i) { return bytes[i % bytes.size()]; };
  const std::size_t width = image.width;
  const std::size_t rows = count / width;
  switch (make) {
    case Make::as_given:
      for (std::size_t i = 0; i < count; ++i) pixels[i] = byte(i);
      break;
    case Make::picked_rows:
      // Row r is one of four rows made from the bytes, chosen by byte r.
      for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t bank = byte(r) % 4;
        for (std::size_t x = 0; x < width; ++x) pixels[r * width + x] = byte(bank * width + x + 1);
      }
      break;
    case Make::runs: {
      std::size_t i = 0;
      for (std::size_t k = 0; i < count; k += 2) {
        const std::size_t length = 1 + std::size_t{byte(k + 1)} * (byte(k) & 1 ? 64 : 1);
        std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(i), std::min(length, count - i), byte(k));
        i += length;
      }
      break;
    }
    case Make::strided:
      for (std::size_t f = 0, at = 0; at < count; ++f) {
        for (std::size_t r = 0; r < image.height; ++r) {
          for (std::size_t x = 0; x < width; ++x) pixels[at++] = byte(f * 7 + 256 * r + x);
        }
      }
      break;
  }
  return pixels;
}

// Whether rows wider than 256 fail to continue into the next row.
bool stride_overlap_differs(const ImageDesc& image, std::span<const std::uint8_t> pixels) {
  for (std::size_t r = 0; r + 1 < image.height; ++r) {
    for (std::size_t x = 256; x < image.width; ++x) {
      if (pixels[r * image.width + x] != pixels[(r + 1) * image.width + x - 256]) return true;
    }
  }
  return false;
}

void check_decodes(std::uint16_t code, const ImageDesc& image, const encode::Bytes& block,
                   std::span<const std::uint8_t> pixels, Container container) {
  if (container == Container::img_file) check(block.size() <= 0xFFFF, "a block behind a header passes 65535 bytes");
  ImageDesc written = image;
  written.compression = code;
  // As the game's decoder meets it: every read inside the block, every write
  // inside the frames.
  const DecodeCheck decoded = decodes_to(written, block, pixels);
  check(decoded != DecodeCheck::reads_past_block, "the decoder reads past the block");
  check(decoded != DecodeCheck::writes_past_frames, "the decoder writes past the frames");
  check(decoded == DecodeCheck::exact, "the block does not decode to the picture");
  // A reader finds the frames the block was written with, unless its bytes
  // fit another form of the code as well: then both fit (ambiguous), or
  // fixed-stride pixels read as records. The write-back writes neither.
  written.data_size = static_cast<std::uint32_t>(block.size());
  const FrameCount found = count_frames(written, DataBlock(ByteBuffer(block.begin(), block.end()), written.data_size));
  check(found.frames == image.frames || found.basis == FrameCountBasis::ambiguous ||
            (code == 0x900 && image.frames == 1 && found.basis == FrameCountBasis::records),
        "the block shows another frame count than it was written with");
}

// An encoder's refusal must be one it may give, and true where that can be
// seen from outside.
void check_refusal(std::uint16_t code, const ImageDesc& image, std::span<const std::uint8_t> pixels,
                   Container container, const Error& error) {
  ImageDesc keyed = image;
  keyed.compression = code;
  switch (error.code) {
    case ErrorCode::unsupported_code:
    case ErrorCode::encode_one_frame:
      check(find_dispatch(keyed) == nullptr, "a frame form the decoders read is refused");
      break;
    case ErrorCode::encode_frame_limit:
      check(code == 0x2 && image.frames > 31, "a frame limit where there is none");
      break;
    case ErrorCode::encode_needs_header:
      check(code == 0x1 && container == Container::raw_block, "a header needed where none is");
      break;
    case ErrorCode::encode_header_size: {
      // Code 1 is read only through a header; 0 stores the same block.
      const Result<encode::Bytes> raw = encode_block(code == 0x1 ? 0x0 : code, image, pixels, Container::raw_block);
      check(raw.ok() && raw.value().size() > 0xFFFF, "a header size refused for a block that fits");
      break;
    }
    case ErrorCode::encode_stride_overlap:
      check(stride_overlap_differs(image, pixels), "a stride overlap refused for rows that continue");
      break;
    case ErrorCode::encode_record_limit:
      check(image.width > 32767 || image.height > 32767, "a record limit refused for a small frame");
      break;
    case ErrorCode::encode_offset_limit:
    case ErrorCode::encode_stream_limit:
      check(code == 0x2 || code == 0x108 || code == 0x1108, "an offset limit for a layout without offsets");
      break;
    default:
      broken("an unexpected refusal");
  }
  check(error.code == ErrorCode::unsupported_code || error.number(0) == code, "a refusal without its code");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FieldReader fields(data, size);
  const std::size_t choice = fields.u8() % kChoices;
  const std::uint8_t flags = fields.u8();
  ImageDesc image;
  image.width = std::max<std::uint16_t>(fields.u16(), 1);
  image.height = std::max<std::uint16_t>(fields.u16(), 1);
  image.frames = 1 + fields.u8() % kMaxFrames;
  const std::uint16_t any_code = fields.u16();
  if (static_cast<std::int64_t>(image.total_pixels()) > kMaxPixels) return -1;
  const Container container = (flags & 1) != 0 ? Container::raw_block : Container::img_file;
  const std::vector<std::uint8_t> pixels = make_pixels(static_cast<Make>((flags >> 1) & 3), image, fields.rest());
  // With code 2: the byte run-length stream made in stretches and stitched
  // is the one-pass stream, whatever the number of stretches; checked in
  // the stretches between its marks it is exact, and with a byte changed it
  // is found exact there only where one pass finds it so.
  if (choice < kAuto && kCodecCodes[choice] == 0x2) {
    const std::size_t parts = 2 + (flags >> 3);
    std::vector<StreamMark> marks;
    encode::Bytes stream = encode::byte_rle(pixels, image.width, parts, 1, &marks);
    check(stream == encode::byte_rle(pixels, image.width),
          "the stream made in stretches differs from the one made in one pass");
    check(byte_rle_stream_matches(image.width, stream, pixels, marks, 1), "the stream's stretches do not match");
    ImageDesc one = image;
    one.height = static_cast<std::uint16_t>(image.height * image.frames);
    one.frames = 1;
    one.compression = 0x2;
    if (one.total_pixels() == pixels.size() && !stream.empty()) {
      stream[(pixels.size() * 7 + flags) % stream.size()] ^= static_cast<std::uint8_t>(1 << (flags % 8));
      check(!byte_rle_stream_matches(image.width, stream, pixels, marks, 1) ||
                decodes_to(one, stream, pixels) == DecodeCheck::exact,
            "stretches exact where one pass is not");
    }
  }

  if (choice == kAuto) {
    const Result<EncodedBlock> best = encode_smallest(image, pixels, container);
    std::size_t held_by = 0;
    for (const std::uint16_t code : encodable_codes(image.frames, container)) {
      const Result<encode::Bytes> block = encode_block(code, image, pixels, container);
      if (!block.ok()) {
        check_refusal(code, image, pixels, container, block.error());
        continue;
      }
      ++held_by;
      check(best.ok(), "auto finds nothing where a code holds the picture");
      const std::size_t chosen = best.value().bytes.size();
      check(block.value().size() > chosen || (block.value().size() == chosen && code >= best.value().code),
            "auto did not pick the smallest block, or not the lowest code of a tie");
    }
    if (held_by == 0) {
      check(!best.ok() && best.error().code == ErrorCode::encode_auto_none, "auto holds what no code holds");
      return 0;
    }
    check_decodes(best.value().code, image, best.value().bytes, pixels, container);
    return 0;
  }

  const std::uint16_t code = choice < kAuto ? kCodecCodes[choice] : any_code;
  const Result<encode::Bytes> block = encode_block(code, image, pixels, container);
  if (!block.ok()) {
    check_refusal(code, image, pixels, container, block.error());
    return 0;
  }
  check_decodes(code, image, block.value(), pixels, container);
  return 0;
}
