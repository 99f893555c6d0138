#include "decode/dispatch.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/limits.hpp"

namespace dorvask {

namespace {

// Exactly these keys; every other key is unsupported, among them the
// multi-frame forms of the stored codes, of 0x100 and 0x101, and of 0x1108.
constexpr DispatchEntry kDispatchTable[] = {
    {0x1, Handling::stored, nullptr, "stored"},
    {0x800, Handling::stored, nullptr, "stored"},
    {0x2, Handling::decode, unpack_byte_rle_block, "byte run-length"},
    {0x10002, Handling::decode, unpack_byte_rle_frames, "framed byte run-length"},
    {0x100, Handling::decode, unpack_stride256, "fixed stride"},
    {0x101, Handling::decode, unpack_stride256, "fixed stride"},
    {0x900, Handling::decode, unpack_stride256, "fixed stride"},
    {0x10900, Handling::decode, unpack_sparse_frames, "sparse frames"},
    {0x108, Handling::decode, unpack_row_table, "row table"},
    {0x1108, Handling::decode, unpack_row_table, "row table"},
    {0x10108, Handling::decode, unpack_row_table, "row table"},
};

// Code 0 is plain indices whatever the frame count, and never looked up.
constexpr DispatchEntry kPlainIndices = {0x0, Handling::stored, nullptr, "stored"};

void apply(const DispatchEntry& entry, const ImageDesc& image, const BlockReader& block, std::span<std::uint8_t> out) {
  OutputWriter writer(out);
  entry.decoder(image, block, writer);
  // Bytes that the block does not reach are index 0.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(writer.cursor()), out.end(), 0);
}

}  // namespace

std::uint32_t dispatch_key(const ImageDesc& image) {
  std::uint32_t key = image.compression;
  if (image.frames > 1) key += kMultiFrameKey;
  return key;
}

const DispatchEntry* find_dispatch(const ImageDesc& image) {
  if (image.compression == 0) return &kPlainIndices;
  const std::uint32_t key = dispatch_key(image);
  const auto found = std::find_if(std::begin(kDispatchTable), std::end(kDispatchTable),
                                  [key](const DispatchEntry& entry) { return entry.key == key; });
  return found == std::end(kDispatchTable) ? nullptr : found;
}

Result<Indices> decode_image(const ImageDesc& image, const DataBlock& block) {
  const std::uint64_t count = image.total_pixels();
  if (count > static_cast<std::uint64_t>(kMaxAddressable)) {
    return make_error(ErrorCode::image_too_large, {}, {image.width, image.height, image.frames});
  }
  const DispatchEntry* entry = find_dispatch(image);
  if (entry == nullptr) return make_error(ErrorCode::unsupported_code, {}, {image.compression});

  Indices indices;
  indices.count = count;
  if (entry->handling == Handling::stored) {
    // A stored block is its own indices; pixels past its end are index 0.
    indices.held = block.held().first(std::min<std::uint64_t>(block.held().size(), count));
    return indices;
  }
  try {
    indices.owned.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return make_error(ErrorCode::out_of_memory);
  } catch (const std::length_error&) {
    return make_error(ErrorCode::out_of_memory);
  }
  {
    const PrefaultAhead source(block.held(), PrefaultAhead::Access::read);
    const PrefaultAhead target(indices.owned, PrefaultAhead::Access::write);
    apply(*entry, image, BlockReader(block.held(), block.size()), indices.owned);
  }
  indices.held = indices.owned;
  return indices;
}

DecodeCheck decodes_to(const ImageDesc& image, std::span<const std::uint8_t> block,
                       std::span<const std::uint8_t> expected) {
  ImageDesc whole = image;
  whole.data_size = static_cast<std::uint32_t>(block.size());
  const DispatchEntry* entry = find_dispatch(whole);
  if (entry == nullptr || whole.total_pixels() != expected.size()) return DecodeCheck::differs;
  if (entry->handling == Handling::stored) {
    // The block is output as the frames: all of them must lie in it.
    if (block.size() < expected.size()) return DecodeCheck::reads_past_block;
    return std::equal(expected.begin(), expected.end(), block.begin()) ? DecodeCheck::exact : DecodeCheck::differs;
  }
  std::vector<std::uint8_t> out(expected.size(), 0);
  const BlockReader reader(block);
  OutputWriter writer(out, AtOutputEnd::go_on);
  entry->decoder(whole, reader, writer);
  if (reader.read_past_end()) return DecodeCheck::reads_past_block;
  if (writer.wrote_past_end()) return DecodeCheck::writes_past_frames;
  if (writer.cursor() != out.size() || !std::equal(out.begin(), out.end(), expected.begin())) {
    return DecodeCheck::differs;
  }
  return DecodeCheck::exact;
}

bool run_decoder(const ImageDesc& image, const BlockReader& block, std::span<std::uint8_t> out) {
  const DispatchEntry* entry = find_dispatch(image);
  if (entry == nullptr || entry->handling != Handling::decode) return false;
  apply(*entry, image, block, out);
  return true;
}

}  // namespace dorvask
