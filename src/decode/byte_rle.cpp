// Byte run-length streams: a control byte c of 0x80 or more repeats the next
// byte c - 127 times; below 0x80 it is followed by c + 1 bytes to copy.
#include "decode/dispatch.hpp"

namespace dorvask {

namespace {

constexpr std::int64_t kFrameTableStart = 12;
constexpr std::int64_t kFrameEndField = 74;
// The most a packet reads (control byte and 128 literals) and writes.
constexpr std::int64_t kMaxPacketRead = 129;
constexpr std::size_t kMaxPacketWrite = 128;

}  // namespace

std::size_t unpack_byte_rle(const ImageState& state, OutputWriter& out, const BlockReader& block,
                            std::int64_t source, std::int32_t budget) {
  // The budget is tested before each packet only, so the last packet is
  // written whole even where it reaches past the budget.
  //
  // While any packet at all would lie inside both buffers, no packet needs
  // its own bounds checks; the checked loop below takes over near the ends.
  if (source >= 0) {
    const std::int64_t fast_end = block.size() - kMaxPacketRead;
    while (budget > 0 && source <= fast_end && out.room() >= kMaxPacketWrite) {
      const std::span<const std::uint8_t> packet = block.bytes(source, kMaxPacketRead);
      const std::uint8_t control = packet[0];
      if (control >= 0x80) {
        out.fill_inside(packet[1], control - 127u);
        source += 2;
        budget -= 2;
      } else {
        const std::int32_t count = control + 1;
        if (count > state.width) return out.cursor();
        out.copy_inside(packet.subspan(1, static_cast<std::size_t>(count)));
        source += count + 1;
        budget -= count + 1;
      }
    }
  }
  while (budget > 0 && !out.full()) {
    if (!block.has(source, 1)) break;
    const std::uint8_t control = block.u8(source);
    if (control >= 0x80) {
      if (!block.has(source, 2)) break;
      out.fill(block.u8(source + 1), control - 127u);
      source += 2;
      budget -= 2;
    } else {
      const std::int32_t count = control + 1;
      // A literal wider than a row cannot belong to the image: the stream ends.
      if (count > state.width) break;
      if (!block.has(source + 1, count)) break;
      out.copy(block.bytes(source + 1, count));
      source += count + 1;
      budget -= count + 1;
    }
  }
  return out.cursor();
}

std::size_t unpack_byte_rle_frames(const ImageState& state, OutputWriter& out, const BlockReader& block) {
  for (std::int64_t frame = 0; frame < state.frame_count && !out.full(); ++frame) {
    const std::int64_t start_field = kFrameTableStart + 2 * frame;
    // Later frames' fields lie further on, so none of them is inside either.
    if (!block.has(start_field, 2)) break;
    const bool last = frame == state.frame_count - 1;
    const std::int64_t end_field = last ? kFrameEndField : start_field + 2;
    if (!block.has(end_field, 2)) continue;

    const std::int32_t start = block.u16(start_field);
    const std::int32_t end = block.u16(end_field);
    unpack_byte_rle(state, out, block, start, end - start);
  }
  return out.cursor();
}

}  // namespace dorvask
