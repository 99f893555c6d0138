// Writing palette indices as a data block in a compression code's layout,
// chosen through the codec table (core/codecs.hpp), and the choice of the
// smallest block.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/image.hpp"
#include "encode/encoders.hpp"

namespace dorvask {

// Where the block goes: behind the 12-byte IMG header, whose 16-bit size
// field bounds it, or alone (a raw block, read with the command line's size
// argument).
enum class Container : std::uint8_t { img_file, raw_block };

struct EncodedBlock {
  std::uint16_t code = 0;
  encode::Bytes bytes;
  // Packet starts in a run-length stream the encoder noted (increasing,
  // none where it noted none), for the check of the block.
  std::vector<StreamMark> marks;
};

// Whether `code` has a layout in the frame form for `frames` frames, and can
// be read back from `container`. Errors: unsupported_code, encode_one_frame,
// encode_frame_limit, encode_needs_header.
Error check_encoding(std::uint16_t code, std::int32_t frames, Container container);

// The block for `image` (width, height, frames) whose indices, frame after
// frame, are `indices`. Errors: those of check_encoding, the layout's own
// (encode_offset_limit, encode_stream_limit, encode_stride_overlap,
// encode_record_limit), encode_header_size and encode_block_size, each
// naming `code`.
Result<encode::Bytes> encode_block(std::uint16_t code, const ImageDesc& image, std::span<const std::uint8_t> indices,
                                   Container container);

// Whether a block written in `code` may be used; the write-back checks there
// what only the decoders can tell (that it reads back as it was written).
using AcceptBlock = std::function<bool(std::uint16_t code, const encode::Bytes& block)>;

// Every code whose layout holds the pictures, tried in increasing order; the
// smallest block that `accept` (when given) accepts wins, ties going to the
// lower code. Code 0 is among them, so the block is never larger than the
// stored form. Error: encode_auto_none when no code holds them.
//
// Pictures of kParallelEncodePixels or more are encoded on up to `threads`
// threads, the layouts at once (`accept` is then called on several threads
// at once), with the same result as on one.
inline constexpr std::int64_t kParallelEncodePixels = std::int64_t{1} << 20;
Result<EncodedBlock> encode_smallest(const ImageDesc& image, std::span<const std::uint8_t> indices, Container container,
                                     const AcceptBlock& accept = {}, unsigned threads = 1);

// encode_block's block for `code`, made on up to `threads` threads for
// pictures of kParallelEncodePixels or more (the same bytes as on one),
// with the marks its encoder noted for the block's check.
Result<EncodedBlock> encode_code(std::uint16_t code, const ImageDesc& image, std::span<const std::uint8_t> indices,
                                 Container container, unsigned threads);

// The codes encode_smallest tries for this frame count, in order.
std::vector<std::uint16_t> encodable_codes(std::int32_t frames, Container container);

}  // namespace dorvask
