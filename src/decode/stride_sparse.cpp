// Two layouts without a run-length stream of their own: rows stored 256
// bytes apart, and multi-frame sparse records whose rows are pairs of a zero
// run and a literal stretch.
#include <unordered_map>

#include "decode/dispatch.hpp"

namespace dorvask {

namespace {

constexpr std::int64_t kStride = 256;
constexpr std::int64_t kRecordHeaderSize = 4;

struct WrittenFrame {
  std::size_t begin;
  std::size_t count;
};

// Decodes one record at `offset`; a record header or row data that is cut off
// by the block's end ends the frame there.
void unpack_sparse_record(OutputWriter& out, const BlockReader& block, std::int64_t offset) {
  if (!block.has(offset, kRecordHeaderSize)) return;
  const std::int32_t record_width = static_cast<std::int16_t>(block.u16(offset));
  const std::int32_t record_height = static_cast<std::int16_t>(block.u16(offset + 2));
  std::int64_t source = offset + kRecordHeaderSize;

  // A negative height reads as no rows.
  for (std::int32_t row = 0; row < record_height; ++row) {
    std::int32_t remaining = record_width;
    do {
      if (out.full() || !block.has(source, 1)) return;
      const std::uint8_t zeros = block.u8(source++);
      remaining -= zeros;
      out.fill(0, zeros);
      if (remaining <= 0) {
        // The count byte is present even when the zero run ends the row.
        if (!block.has(source, 1)) return;
        ++source;
        break;
      }
      if (!block.has(source, 1)) return;
      const std::uint8_t count = block.u8(source);
      if (zeros == 0 && count == 0) {
        // Empty pairs change nothing; a row of them would never end, so take
        // the whole stretch at once (the block's end still stops it).
        const std::int64_t pair_start = source - 1;
        source = pair_start + (block.zero_run_end(pair_start) - pair_start) / 2 * 2;
        continue;
      }
      if (!block.has(source + 1, count)) return;
      out.copy(block.bytes(source + 1, count));
      source += 1 + count;
      remaining -= count;
    } while (remaining > 0);
  }
}

}  // namespace

std::size_t unpack_stride256(const ImageState& state, OutputWriter& out, const BlockReader& block) {
  for (std::int64_t row = 0; row < state.height && !out.full(); ++row) {
    out.copy_padded(block, row * kStride, state.width);
  }
  return out.cursor();
}

std::size_t unpack_sparse_frames(const ImageState& state, OutputWriter& out, const BlockReader& block) {
  // Frames that share a record repeat its output instead of decoding it again.
  std::unordered_map<std::uint32_t, WrittenFrame> written;
  for (std::int64_t frame = 0; frame < state.frame_count && !out.full(); ++frame) {
    // Later table entries lie further on, so none of them is inside either.
    if (!block.has(frame * 4, 4)) break;
    const std::uint32_t offset = block.u32(frame * 4);

    if (const auto found = written.find(offset); found != written.end()) {
      out.repeat_earlier(found->second.begin, found->second.count);
      continue;
    }
    const std::size_t begin = out.cursor();
    unpack_sparse_record(out, block, offset);
    if (!out.full()) written.emplace(offset, WrittenFrame{begin, out.cursor() - begin});
  }
  return out.cursor();
}

}  // namespace dorvask
