// Byte run-length streams: a control byte c of 0x80 or more repeats the next
// byte c - 127 times; below 0x80 it is followed by c + 1 bytes to copy.
#include <algorithm>

#include "core/layout.hpp"
#include "decode/decoders.hpp"

namespace dorvask {

using namespace layout;

namespace {

// The most a packet reads (control byte and 128 literals) and writes.
constexpr std::int64_t kMaxPacketRead = 1 + kMaxByteLiteral;
constexpr std::size_t kMaxPacketWrite = kMaxByteRun;

}  // namespace

void unpack_byte_rle(std::uint16_t width, const BlockReader& block, OutputWriter& out, std::int64_t source,
                     std::int32_t budget) {
  // The budget is tested before each packet only, so the last packet is
  // written whole even where it reaches past the budget.
  //
  // While any packet at all would lie inside what the block holds and
  // inside the output, no packet needs its own bounds checks; the checked
  // loop below takes over near the ends.
  if (const std::int64_t limit = block.bulk_limit(source, kMaxPacketRead, budget); source < limit) {
    const std::int64_t first = source;
    const std::span<const std::uint8_t> held = block.held();
    BulkOutput bulk = out.begin_bulk();
    while (source < limit && bulk.room() >= kMaxPacketWrite) {
      const std::span<const std::uint8_t> packet = held.subspan(static_cast<std::size_t>(source), kMaxPacketRead);
      const std::uint8_t control = packet[0];
      if (control >= kByteRunFlag) {
        bulk.fill(packet[1], static_cast<std::size_t>(control - kByteRunBias));
        source += 2;
      } else {
        const std::int32_t count = control + 1;
        if (count > width) {
          out.end_bulk(bulk);
          return;
        }
        bulk.copy(packet.subspan(1), static_cast<std::size_t>(count));
        source += count + 1;
      }
    }
    budget = static_cast<std::int32_t>(budget - (source - first));
    out.end_bulk(bulk);
  }
  while (budget > 0 && !out.full()) {
    if (!block.has(source, 1)) break;
    const std::uint8_t control = block.u8(source);
    if (control >= kByteRunFlag) {
      if (!block.has(source, 2)) break;
      out.fill(block.u8(source + 1), static_cast<std::size_t>(control - kByteRunBias));
      source += 2;
      budget -= 2;
    } else {
      const std::int32_t count = control + 1;
      // A literal wider than a row cannot belong to the image: the stream ends.
      if (count > width) break;
      if (!block.has(source + 1, count)) break;
      out.copy(block, source + 1, count);
      source += count + 1;
      budget -= count + 1;
    }
  }
}

void unpack_byte_rle_block(const ImageDesc& image, const BlockReader& block, OutputWriter& out) {
  // The block's size, at most kMaxAddressable, is the stream's budget.
  unpack_byte_rle(image.width, block, out, 0, static_cast<std::int32_t>(block.size()));
}

void unpack_byte_rle_frames(const ImageDesc& image, const BlockReader& block, OutputWriter& out) {
  for (std::int64_t frame = 0; frame < image.frames && !out.full(); ++frame) {
    const std::int64_t start_field = kFrameTableStart + 2 * frame;
    // Later frames' fields lie further on, so none of them is inside either.
    if (!block.has(start_field, 2)) break;
    const bool last = frame == image.frames - 1;
    const std::int64_t end_field = last ? kFrameEndField : start_field + 2;
    if (!block.has(end_field, 2)) continue;

    const std::int32_t start = block.u16(start_field);
    const std::int32_t end = block.u16(end_field);
    unpack_byte_rle(image.width, block, out, start, end - start);
  }
}

}  // namespace dorvask
