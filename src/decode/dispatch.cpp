/*
 * Turns an image's compression code and frame count into a codec row, the row's layout into a
 * decoder function, and runs that function over the block. Decoding for use and checking a written
 * block share this lookup but differ in the output sink: the first zeroes what the decoder left
 * unwritten, the second carries on past a full output and reports the overrun. Stored blocks have
 * no decoder, so each entry point handles a null function itself before calling anything.
 */
#include "decode/dispatch.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/limits.hpp"

namespace dorvask {

namespace {

// Each layout's function; the switch names every layout, and the check
// below that every row reaches one.
struct LayoutDecoder {
  Decoder function;
  // Tells the stored layout, whose null function is intended, from a value the switch does not
  // name.
  bool known;
};

constexpr LayoutDecoder layout_decoder(Layout layout) {
  switch (layout) {
    case Layout::stored:
      return {nullptr, true};
    case Layout::byte_rle_stream:
      return {unpack_byte_rle_block, true};
    case Layout::byte_rle_frames:
      return {unpack_byte_rle_frames, true};
    case Layout::stride256:
      return {unpack_stride256, true};
    case Layout::sparse_records:
      return {unpack_sparse_frames, true};
    case Layout::row_table:
      return {unpack_row_table, true};
  }
  return {nullptr, false};
}
static_assert(every_row_has([](Layout layout) { return layout_decoder(layout).known; }),
              "a row of the codec table has no decoder");

void apply(Decoder decoder, const ImageDesc& image, const BlockReader& block, std::span<std::uint8_t> out) {
  IndexSink writer(out);
  decoder(image, block, writer);
  // Bytes that the block does not reach are index 0.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(writer.cursor()), out.end(), 0);
}

}  // namespace

const Codec* find_dispatch(const ImageDesc& image) { return find_codec(image.compression, image.frames); }

Decoder decoder_for(Layout layout) { return layout_decoder(layout).function; }

Result<Indices> decode_image(const ImageDesc& image, const DataBlock& block) {
  const std::uint64_t count = image.total_pixels();
  // Tested before the codec lookup, so an oversized image gives this error even when its code is
  // unsupported too.
  if (count > static_cast<std::uint64_t>(kMaxAddressable)) {
    return message::image_too_large(image.width, image.height, image.frames);
  }
  const Codec* codec = find_dispatch(image);
  if (codec == nullptr) return message::unsupported_code(image.compression);

  Indices indices;
  indices.count = count;
  const Decoder decoder = decoder_for(codec->layout);
  if (decoder == nullptr) {
    // A stored block is its own indices; pixels past its end are index 0.
    indices.held = block.held().first(std::min<std::uint64_t>(block.held().size(), count));
    // `held` may be shorter than `count`: 100 pixels over 60 held bytes give a view of 60 with a
    // count of 100.
    return indices;
  }
  try {
    indices.owned.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return message::out_of_memory();
  } catch (const std::length_error&) {
    return message::out_of_memory();
  }
  {
    const PrefaultAhead source(block.held(), PrefaultAhead::Access::read);
    const PrefaultAhead target(indices.owned, PrefaultAhead::Access::write);
    apply(decoder, image, BlockReader(block.held(), block.size()), indices.owned);
  }
  // The view points into the vector's buffer, so `owned` must not be resized after this.
  indices.held = indices.owned;
  return indices;
}

DecodeCheck decodes_to(const ImageDesc& image, std::span<const std::uint8_t> block,
                       std::span<const std::uint8_t> expected, unsigned threads, std::span<const StreamMark> marks) {
  ImageDesc whole = image;
  whole.data_size = static_cast<std::uint32_t>(block.size());
  const Codec* codec = find_dispatch(whole);
  // Equal sizes here keep the later comparisons, which run over one range's length, inside the
  // other.
  if (codec == nullptr || whole.total_pixels() != expected.size()) return DecodeCheck::differs;
  const Decoder decoder = decoder_for(codec->layout);
  if (decoder == nullptr) {
    // The block is output as the frames: all of them must lie in it.
    if (block.size() < expected.size()) return DecodeCheck::reads_past_block;
    // Bytes after the last pixel are not compared: a 104-byte block for 100 expected pixels can
    // still be exact.
    return std::equal(expected.begin(), expected.end(), block.begin()) ? DecodeCheck::exact : DecodeCheck::differs;
  }
  // Where the stretches do not show it exact, one pass gives the verdict.
  if (threads > 1 && codec->layout == Layout::byte_rle_stream && !marks.empty() &&
      byte_rle_stream_matches(whole.width, block, expected, marks, threads)) {
    return DecodeCheck::exact;
  }
  std::vector<std::uint8_t> out(expected.size(), 0);
  const BlockReader reader(block);
  IndexSink writer(out, AtOutputEnd::go_on);
  decoder(whole, reader, writer);
  // Reads are tested first, so a block that oversteps both bounds reports the read.
  if (reader.read_past_end()) return DecodeCheck::reads_past_block;
  if (writer.wrote_past_end()) return DecodeCheck::writes_past_frames;
  // The cursor test is needed because `out` starts as zeros: a decoder stopping at 90 of 100
  // pixels would otherwise match an image whose last 10 are 0.
  if (writer.cursor() != out.size() || !std::equal(out.begin(), out.end(), expected.begin())) {
    return DecodeCheck::differs;
  }
  return DecodeCheck::exact;
}

bool run_decoder(const ImageDesc& image, const BlockReader& block, std::span<std::uint8_t> out) {
  const Codec* codec = find_dispatch(image);
  const Decoder decoder = codec != nullptr ? decoder_for(codec->layout) : nullptr;
  // Returns before `out` is touched, so its old contents stay.
  if (decoder == nullptr) return false;
  apply(decoder, image, block, out);
  return true;
}

}  // namespace dorvask
