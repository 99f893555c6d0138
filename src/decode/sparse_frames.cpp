// Sparse frame records, code 0x900 with two or more frames. This is the
// layout's grammar; the frame counter (decode/frame_count.cpp), the encoder
// (encode/sparse_frames.cpp) and the fuzz reference (fuzz/reference.cpp)
// cite it rather than restate it.
//
// Fields little-endian, at offsets from the block's first byte:
//
//   offset     size   meaning
//   4i         4      unsigned offset of frame i's record, i = 0 to frames - 1
//
// and a record, at its offset:
//
//   offset     size   meaning
//   0          2      the record's width w, signed
//   2          2      the record's height h, signed
//   4          any    h rows, one after the other (none where h <= 0)
//
// A row is a sequence of pairs, read until it is complete: a byte z, a run
// of z zeros (index 0), then a count byte c and c bytes copied. The row
// starts with w to go; z, and then c, are taken from it, and the row is
// complete as soon as what is to go is 0 or less: after z the count byte
// is still there and is passed over unread, after c the row ends with its
// bytes. A row reads at least one pair, even where w <= 0 (its z zeros,
// its count byte passed over), and a count that overshoots is written
// whole, so a row may be longer than w. The record's own width and height
// govern it, not the image's.
//
// Frames are decoded back to back, each where the one before stopped: a
// record of another size than the image's frame shifts every later frame.
// Several entries may name one record. Damaged (the bounded-reading rule of
// decode/block_reader.hpp): a table entry not inside the block ends the
// frames (later ones lie further on); a record header, a z or c byte or a
// stretch of copied bytes not wholly inside ends that frame's record where
// it stands, the next frame being read from its own entry.
//
// A block as the encoder writes it: the table, then each distinct frame's
// record once, in frame order, each row's pairs giving exactly w pixels.
#include <unordered_map>

#include "core/layout.hpp"
#include "decode/decoders.hpp"

namespace dorvask {

using namespace layout;

namespace {

struct WrittenFrame {
  std::size_t begin;
  std::size_t count;
};

// Decodes one record at `offset`; a record header or row data that is cut off
// by the block's end ends the frame there.
void unpack_sparse_record(const BlockReader& block, IndexSink& out, std::int64_t offset) {
  if (!block.has(offset, kRecordHeaderSize)) return;
  const std::int32_t record_width = static_cast<std::int16_t>(block.u16(offset));
  const std::int32_t record_height = static_cast<std::int16_t>(block.u16(offset + 2));
  std::int64_t source = offset + kRecordHeaderSize;

  if (record_width <= 0) {
    // Every row is one pair whose zero run ends it: the zero count, and the
    // count byte it skips. The record writes only zeros, as many as the
    // rows' first bytes add up to. Rows that write nothing cost no step
    // each, or frames starting among the same rows would take time in
    // proportion to frames times rows. Past the block the rows add nothing.
    if (record_height > 0) {
      block.has(source, 2 * std::int64_t{record_height});  // notes rows read past the block
      out.fill(0, static_cast<std::size_t>(block.every_other_sum(source, record_height)));
    }
    return;
  }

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
      out.copy(block, source + 1, count);
      source += 1 + count;
      remaining -= count;
    } while (remaining > 0);
  }
}

}  // namespace

void unpack_sparse_frames(const ImageDesc& image, const BlockReader& block, IndexSink& out) {
  // Frames that share a record repeat its output instead of decoding it again.
  std::unordered_map<std::uint32_t, WrittenFrame> written;
  for (std::int64_t frame = 0; frame < image.frames && !out.full(); ++frame) {
    // Later table entries lie further on, so none of them is inside either.
    if (!block.has(frame * kRecordOffsetSize, kRecordOffsetSize)) break;
    const std::uint32_t offset = block.u32(frame * kRecordOffsetSize);

    if (const auto found = written.find(offset); found != written.end()) {
      out.repeat_earlier(found->second.begin, found->second.count);
      continue;
    }
    const std::size_t begin = out.cursor();
    unpack_sparse_record(block, out, offset);
    if (!out.full()) written.emplace(offset, WrittenFrame{begin, out.cursor() - begin});
  }
}

}  // namespace dorvask
