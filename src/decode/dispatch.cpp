#include "decode/dispatch.hpp"

#include <algorithm>
#include <climits>

namespace dorvask {

namespace {

using Decoder = std::size_t (*)(const ImageState&, OutputWriter&, const BlockReader&);

enum class Handling { stored, decode };

struct DispatchEntry {
  std::uint32_t key;
  Handling handling;
  Decoder decoder;
};

constexpr std::uint32_t kMultiFrame = 0x10000;

std::size_t byte_rle_over_block(const ImageState& state, OutputWriter& out, const BlockReader& block) {
  return unpack_byte_rle(state, out, block, 0, static_cast<std::int32_t>(state.data_size));
}

std::size_t row_table_over_block(const ImageState& state, OutputWriter& out, const BlockReader& block) {
  return unpack_row_table(state, out, block, static_cast<std::int32_t>(state.data_size));
}

// Key: the 16-bit code, plus kMultiFrame for more than one frame.
constexpr DispatchEntry kDispatchTable[] = {
    {0x1, Handling::stored, nullptr},
    {0x800, Handling::stored, nullptr},
    {0x2, Handling::decode, byte_rle_over_block},
    {0x10002, Handling::decode, unpack_byte_rle_frames},
    {0x100, Handling::decode, unpack_stride256},
    {0x101, Handling::decode, unpack_stride256},
    {0x900, Handling::decode, unpack_stride256},
    {0x10900, Handling::decode, unpack_sparse_frames},
    {0x108, Handling::decode, row_table_over_block},
    {0x1108, Handling::decode, row_table_over_block},
    {0x10108, Handling::decode, row_table_over_block},
};

std::uint32_t dispatch_key(const ImageState& state) {
  std::uint32_t key = state.compression;
  if (state.frame_count > 1) key += kMultiFrame;
  return key;
}

const DispatchEntry* find_entry(std::uint32_t key) {
  for (const DispatchEntry& entry : kDispatchTable) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

std::int32_t checked_pixel_count(const ImageState& state) {
  const std::int64_t product =
      std::int64_t{state.width} * std::int64_t{state.height} * std::int64_t{state.frame_count};
  if (product > INT32_MAX || product < 0) {
    fail(format_message("Image too large: %u x %u x %d.\n", static_cast<unsigned>(state.width),
                        static_cast<unsigned>(state.height), static_cast<int>(state.frame_count)));
  }
  return static_cast<std::int32_t>(product);
}

}  // namespace

bool run_decoder(const ImageState& state, std::span<const std::uint8_t> block, std::span<std::uint8_t> out) {
  const DispatchEntry* entry = find_entry(dispatch_key(state));
  if (entry == nullptr || entry->handling != Handling::decode) return false;
  BlockReader reader(block);
  OutputWriter writer(out);
  entry->decoder(state, writer, reader);
  // Bytes that the block does not reach are index 0.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(writer.cursor()), out.end(), 0);
  return true;
}

void decompress_image(ImageState& state) {
  state.pixel_count = checked_pixel_count(state);

  const DispatchEntry* entry = find_entry(dispatch_key(state));
  if (entry == nullptr) {
    fail(format_message("Unsupported compression format %#x.\n", static_cast<unsigned>(state.compression)));
  }
  // A stored block is output as it is; the frame output reads zero past its end.
  if (entry->handling == Handling::stored) return;

  ByteBuffer output;
  allocate_buffer(output, static_cast<std::size_t>(state.pixel_count));
  run_decoder(state, state.data_buffer, output);
  state.data_buffer = std::move(output);
}

}  // namespace dorvask
