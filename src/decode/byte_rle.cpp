// Byte run-length streams, code 2. This is the layout's grammar; the frame
// counter (decode/frame_count.cpp), the encoder (encode/byte_rle.cpp) and
// the fuzz reference (fuzz/reference.cpp) cite it rather than restate it.
//
// A stream is a sequence of packets, each opened by a control byte c:
//
//   c          packet    its bytes                   writes
//   0x80-0xFF  run       c, a value byte v           v, c - 127 times (1 to 128)
//   0x00-0x7F  literal   c, then c + 1 data bytes    the data bytes in order (1 to 128)
//
// A stream is read from its first byte with a budget, a signed 32-bit byte
// count out of which each packet takes its size. The budget is tested
// before each packet only, so the last packet is written whole even where
// it reaches past the budget, which may end below 0. A stream ends
//   * when the budget is 0 or less (a budget of 0 or less writes nothing);
//   * at a literal of more than `width` bytes (the image's width, 16 bits
//     unsigned), before anything of it is written; runs are never limited
//     by the width;
//   * damaged, at the first packet not wholly inside the block (its control
//     byte, its value byte or its data bytes): the bounded-reading rule of
//     decode/block_reader.hpp.
// Nothing fits a stream's output to rows: it is what its packets give.
//
// One frame (a frame count of 0 or 1): the whole block is one stream, its
// budget the block's size.
//
// Two or more frames, the framed form; 16-bit fields, little-endian, at
// offsets from the block's first byte:
//
//   offset     size   meaning
//   0          12     not interpreted
//   12 + 2i    2      start of frame i's stream, i = 0 to frames - 1
//   74         2      end of the last frame's stream
//
// Frame i's stream starts at its start field's value with the budget
// end - start, a signed difference: its end is the next frame's start
// (the field at 12 + 2(i + 1)), the last frame's the field at 74. An end
// at or before the start writes nothing. The table has room for 31 frames
// before the end field; a 32nd frame's start is the end field itself (so
// its budget is 0), and the starts of any frames after it are read from
// the bytes at 76 and on all the same. Frames are decoded back to back,
// each where the one before stopped: a stream that ends early shifts every
// later frame. Damaged: a start field not inside the block ends the frames
// there (later ones lie further on); a frame whose end field is not inside
// writes nothing.
//
// A block as the encoder writes it: the streams from byte 76 on, each
// starting where the one before ends, the end field where the last ends,
// each stream giving its frame's width x height pixels exactly.
#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "core/layout.hpp"
#include "decode/decoders.hpp"
#include "platform/parallel.hpp"

namespace dorvask {

using namespace layout;

namespace {

// The most a packet reads (control byte and 128 literals) and writes.
constexpr std::int64_t kMaxPacketRead = 1 + kMaxByteLiteral;
constexpr std::size_t kMaxPacketWrite = kMaxByteRun;

}  // namespace

void unpack_byte_rle(std::uint16_t width, const BlockReader& block, IndexSink& out, std::int64_t source,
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
    BulkSink bulk = out.begin_bulk();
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

void unpack_byte_rle_block(const ImageDesc& image, const BlockReader& block, IndexSink& out) {
  // The block's size, at most kMaxAddressable, is the stream's budget.
  unpack_byte_rle(image.width, block, out, 0, static_cast<std::int32_t>(block.size()));
}

void unpack_byte_rle_frames(const ImageDesc& image, const BlockReader& block, IndexSink& out) {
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

bool walk_byte_rle(const BlockReader& block, std::int64_t start, std::int64_t end, std::uint16_t width,
                   std::uint64_t pixels) {
  std::int64_t at = start;
  std::uint64_t written = 0;
  // While any packet at all would lie inside what the block holds, none
  // needs its own bounds checks.
  const std::span<const std::uint8_t> held = block.held();
  const std::int64_t bulk_end = std::min(end, block.held_size() - kMaxPacketRead + 1);
  while (at >= 0 && at < bulk_end) {
    const std::uint8_t control = held[static_cast<std::size_t>(at)];
    if (control >= kByteRunFlag) {
      written += static_cast<std::uint64_t>(control - kByteRunBias);
      at += 2;
    } else {
      const std::int32_t count = control + 1;
      if (count > width) return false;
      written += static_cast<std::uint64_t>(count);
      at += count + 1;
    }
    if (written > pixels) return false;
  }
  while (at < end) {
    if (!block.has(at, 1)) return false;
    const std::uint8_t control = block.u8(at);
    if (control >= kByteRunFlag) {
      if (!block.has(at, 2)) return false;
      written += static_cast<std::uint64_t>(control - kByteRunBias);
      at += 2;
    } else {
      const std::int32_t count = control + 1;
      if (count > width || !block.has(at + 1, count)) return false;
      written += static_cast<std::uint64_t>(count);
      at += count + 1;
    }
    if (written > pixels) return false;
  }
  return at == end && written == pixels;
}

bool byte_rle_stream_matches(std::uint16_t width, std::span<const std::uint8_t> block,
                             std::span<const std::uint8_t> expected, std::span<const StreamMark> marks,
                             unsigned threads) {
  // Where the packets from the first byte end exactly at the block's end
  // with exactly the pixels, the decoder, its budget the block's size,
  // reads just those packets, each inside the block (no literal wider than
  // a row ends it early, nothing is written past the pixels), so that each
  // stretch between two packet starts decodes, alone and from its own
  // first packet, to the same pixels as in one pass.
  const BlockReader whole(block);
  std::vector<StreamMark> bounds{{0, 0}};
  for (const StreamMark& mark : marks) {
    if (mark.source <= bounds.back().source || mark.pixels <= bounds.back().pixels) return false;
    bounds.push_back(mark);
  }
  if (whole.size() <= bounds.back().source || expected.size() <= bounds.back().pixels) return false;
  bounds.push_back({whole.size(), expected.size()});
  const std::size_t parts = bounds.size() - 1;
  std::atomic<bool> matches{true};
  const std::size_t helpers = std::clamp<std::size_t>(threads, 1, parts);
  platform::parallel_for(helpers, [&](std::size_t helper) {
    try {
      // A reader a thread: each notes its own reads past the end.
      const BlockReader own(block);
      std::vector<std::uint8_t> out;
      for (std::size_t p = helper; p < parts && matches.load(std::memory_order_relaxed); p += helpers) {
        const StreamMark from = bounds[p];
        const StreamMark to = bounds[p + 1];
        if (!walk_byte_rle(own, from.source, to.source, width, to.pixels - from.pixels)) {
          matches = false;
          break;
        }
        out.assign(static_cast<std::size_t>(to.pixels - from.pixels), 0);
        const BlockReader reader(block);
        IndexSink sink(out, AtOutputEnd::go_on);
        unpack_byte_rle(width, reader, sink, from.source, static_cast<std::int32_t>(to.source - from.source));
        if (reader.read_past_end() || sink.wrote_past_end() || sink.cursor() != out.size() ||
            !std::equal(out.begin(), out.end(), expected.begin() + static_cast<std::ptrdiff_t>(from.pixels))) {
          matches = false;
        }
      }
    } catch (const std::bad_alloc&) {
      matches = false;
    }
  });
  return matches;
}

}  // namespace dorvask
