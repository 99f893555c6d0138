// Frame counts from the block's structure. Each layout a code can be read
// in has a reading that either fits the block, with a frame count, or does
// not. The readings are strict: a form fits only when it accounts for the
// block as its decoder would walk it, every frame giving exactly width x
// height pixels, so that a block of one form rarely fits another by
// chance. A code with one form gives that form's answer; a code with a
// one-frame and a multi-frame form (2, 0x900) asks both, and where both fit
// with different counts the block is ambiguous. Every reading looks at each
// byte of the block a bounded number of times. The layouts' grammars are at
// the head of their decoders' files, which each reading cites.
#include "decode/frame_count.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/codecs.hpp"
#include "core/layout.hpp"
#include "decode/block_reader.hpp"
#include "decode/decoders.hpp"

namespace dorvask {

using namespace layout;

namespace {

// A layout's reading of the block: nullopt where the form does not fit.
// `weak` marks a form whose only structure is the block's size, which a
// form with structure of its own outweighs.
struct Reading {
  FrameCount count;
  bool weak = false;
};
using Reader = std::optional<Reading> (*)(const ImageDesc& image, const BlockReader& block);

// Stored indices: the block is whole frames.
std::optional<Reading> read_stored(const ImageDesc& image, const BlockReader& block) {
  const auto size = static_cast<std::uint64_t>(block.size());
  const std::uint64_t frame = image.frame_pixels();
  if (size == 0 || size % frame != 0) return Reading{{1, FrameCountBasis::damaged}};
  return Reading{{static_cast<std::int32_t>(size / frame), FrameCountBasis::block_size}};
}

// Grammar: see the head of decode/byte_rle.cpp; walk_byte_rle there
// follows the packets as the decoder does. Each packet gives at least one
// pixel, so a walk takes at most pixels + 1 steps.

// One stream over the whole block.
std::optional<Reading> read_byte_rle_stream(const ImageDesc& image, const BlockReader& block) {
  if (!walk_byte_rle(block, 0, block.size(), image.width, image.frame_pixels())) return std::nullopt;
  return Reading{{1, FrameCountBasis::single_stream}};
}

// The frame table: stream starts from 76 on, each above the one before and
// below the end field, which is at most the block's size; the first start
// that is not ends the table. Every stream must then fit its frame.
std::optional<Reading> read_byte_rle_frames(const ImageDesc& image, const BlockReader& block) {
  if (!block.has(kFrameEndField, 2)) return std::nullopt;
  const std::int64_t end = block.u16(kFrameEndField);
  if (end > block.size()) return std::nullopt;
  std::vector<std::int64_t> starts;
  std::int64_t previous = kFramedStreamsStart - 1;
  for (std::int64_t i = 0; i < kMaxTableFrames; ++i) {
    const std::int64_t start = block.u16(kFrameTableStart + 2 * i);
    if (start <= previous || start >= end) break;
    starts.push_back(start);
    previous = start;
  }
  // One frame is never read through the table.
  if (starts.size() < 2) return std::nullopt;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::int64_t stream_end = i + 1 < starts.size() ? starts[i + 1] : end;
    if (!walk_byte_rle(block, starts[i], stream_end, image.width, image.frame_pixels())) return std::nullopt;
  }
  return Reading{{static_cast<std::int32_t>(starts.size()), FrameCountBasis::frame_table}};
}

// Grammar: see the head of decode/stride256.cpp. The block reaches the last
// row's end and at most the stride past the last row's start.
std::optional<Reading> read_stride256(const ImageDesc& image, const BlockReader& block) {
  const std::int64_t last_row = kStride * (image.height - 1);
  const std::int64_t least = last_row + image.width;
  const std::int64_t most = std::max(least, last_row + kStride);
  if (block.size() < least || block.size() > most) return std::nullopt;
  return Reading{{1, FrameCountBasis::fixed_stride}, true};
}

// Grammar: see the head of decode/sparse_frames.cpp.
//
// Walks the record at `offset` as the decoder does; it fits when its rows
// give exactly `pixels` pixels and end exactly at `bound` (the next record,
// or the block's end), nothing read at or past `bound`.
bool record_fits(const BlockReader& block, std::int64_t offset, std::int64_t bound, std::uint64_t pixels) {
  // A next record past the block's end cannot fit, nor can this one end there.
  if (bound > block.size() || offset + kRecordHeaderSize > bound) return false;
  const std::int32_t width = static_cast<std::int16_t>(block.u16(offset));
  const std::int32_t height = static_cast<std::int16_t>(block.u16(offset + 2));
  std::int64_t at = offset + kRecordHeaderSize;
  std::uint64_t written = 0;
  for (std::int32_t row = 0; row < height; ++row) {
    std::int32_t remaining = width;
    do {
      if (at >= bound) return false;
      const std::uint8_t zeros = block.u8(at++);
      written += zeros;
      remaining -= zeros;
      if (remaining <= 0) {
        if (at >= bound) return false;
        ++at;  // the count byte after a zero run that ends the row
        break;
      }
      if (at >= bound) return false;
      const std::uint8_t count = block.u8(at);
      if (zeros == 0 && count == 0) {
        // Empty pairs, taken in one step as the decoder takes them.
        const std::int64_t pair_start = at - 1;
        at = pair_start + (block.zero_run_end(pair_start) - pair_start) / 2 * 2;
        continue;
      }
      if (at + 1 + count > bound) return false;
      written += count;
      remaining -= count;
      at += 1 + count;
    } while (remaining > 0);
    if (written > pixels) return false;
  }
  return at == bound && written == pixels;
}

// The record table: 32-bit offsets up to the first record, which begins at
// or after the table's end; the records, each walked once however many
// frames share it, lie one after the other to the block's end.
std::optional<Reading> read_sparse_records(const ImageDesc& image, const BlockReader& block) {
  std::vector<std::int64_t> offsets;
  std::int64_t entries = block.size() / kRecordOffsetSize;
  for (std::int64_t e = 0; e < entries; ++e) {
    const std::int64_t offset = block.u32(e * kRecordOffsetSize);
    // A record inside the table.
    if (offset < (e + 1) * kRecordOffsetSize) return std::nullopt;
    entries = std::min(entries, offset / kRecordOffsetSize);
    offsets.push_back(offset);
  }
  // One frame is never read through the records.
  if (offsets.size() < 2) return std::nullopt;
  const auto frames = static_cast<std::int32_t>(offsets.size());
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const std::int64_t bound = i + 1 < offsets.size() ? offsets[i + 1] : block.size();
    if (!record_fits(block, offsets[i], bound, image.frame_pixels())) return std::nullopt;
  }
  return Reading{{frames, FrameCountBasis::records}};
}

// Grammar: see the head of decode/row_table.cpp. The table runs up to the
// lowest row's data, which begins at or after the table's end (most blocks
// keep two bytes between them, the offset past the last row), and its
// entries are height x frames.
std::optional<Reading> read_row_table(const ImageDesc& image, const BlockReader& block) {
  const Reading damaged{{1, FrameCountBasis::damaged}};
  // A row's own position in the block: its prefix for a run-length row.
  const auto row_start = [&](std::int64_t e) {
    return std::int64_t{static_cast<std::uint16_t>(block.u16(e * kRowEntrySize) + kRowKeyShift)} - kRawBias;
  };
  std::int64_t entries = block.size() / kRowEntrySize;
  std::int64_t e = 0;
  for (; e < entries; ++e) {
    const std::int64_t start = row_start(e);
    if (start < (e + 1) * kRowEntrySize) return damaged;
    entries = std::min(entries, start / kRowEntrySize);
  }
  if (e == 0 || e % image.height != 0) return damaged;
  for (std::int64_t i = 0; i < e; ++i) {
    const bool runs = block.u16(i * kRowEntrySize + 2) == kRunLengthRow;
    if (!block.has(row_start(i), runs ? kRowPrefixSize : image.width)) return damaged;
  }
  return Reading{{static_cast<std::int32_t>(e / image.height), FrameCountBasis::row_table}};
}

// Each layout's function; the switch names every layout, and the check
// below that every row reaches one.
struct LayoutReader {
  Reader function;
  bool known;
};

constexpr LayoutReader layout_reader(Layout layout) {
  switch (layout) {
    case Layout::stored:
      return {read_stored, true};
    case Layout::byte_rle_stream:
      return {read_byte_rle_stream, true};
    case Layout::byte_rle_frames:
      return {read_byte_rle_frames, true};
    case Layout::stride256:
      return {read_stride256, true};
    case Layout::sparse_records:
      return {read_sparse_records, true};
    case Layout::row_table:
      return {read_row_table, true};
  }
  return {nullptr, false};
}
static_assert(every_row_has([](Layout layout) { return layout_reader(layout).known; }),
              "a row of the codec table has no frame counter");

}  // namespace

FrameCount count_frames(const ImageDesc& image, const DataBlock& block) {
  return count_frames(image, BlockReader(block.held(), block.size()));
}

namespace {

// The readings of the one-frame forms that sit beside a multi-frame form:
// each counts 1 where it fits, which frames_shown relies on.
constexpr bool counts_one(Layout layout) { return layout == Layout::byte_rle_stream || layout == Layout::stride256; }
constexpr bool one_frame_forms_count_one() {
  for (const Codec& codec : kCodecs) {
    const Codec* one = find_codec(codec.code, 1);
    const Codec* several = find_codec(codec.code, 2);
    if (one != nullptr && several != nullptr && one != several && !counts_one(one->layout)) return false;
  }
  return true;
}
static_assert(one_frame_forms_count_one(), "a one-frame form beside a multi-frame one that may count more than 1");

// count_frames, or with `count_only` its frames alone: a one-frame form's
// reading counts 1 where it fits, and where the multi-frame form does not
// fit the count is 1 either way, so that reading is then left out.
FrameCount count_or_frames(const ImageDesc& image, const BlockReader& reader, bool count_only) {
  const Codec* one = find_codec(image.compression, 1);
  const Codec* several = find_codec(image.compression, 2);
  if (one == nullptr && several == nullptr) return {1, FrameCountBasis::unsupported};
  if (several == nullptr) return {1, FrameCountBasis::single_layout};
  // A block shorter than its size says is damaged, whatever its bytes: a
  // count read from the size (the stored layout's) or from zeros standing
  // for the missing bytes would be the header's word, not the block's.
  if (reader.held_size() < reader.size()) return {1, FrameCountBasis::damaged};
  // Frames of no pixels: any count fits.
  if (image.frame_pixels() == 0) return {1, FrameCountBasis::ambiguous};
  const std::optional<Reading> many = layout_reader(several->layout).function(image, reader);
  if (one == several || one == nullptr) return many ? many->count : FrameCount{1, FrameCountBasis::damaged};
  if (count_only && !many) return {1, FrameCountBasis::damaged};
  const std::optional<Reading> single = layout_reader(one->layout).function(image, reader);
  if (many && single && !single->weak) return {1, FrameCountBasis::ambiguous};
  if (many) return many->count;
  if (single) return single->count;
  return {1, FrameCountBasis::damaged};
}

}  // namespace

FrameCount count_frames(const ImageDesc& image, const BlockReader& reader) {
  return count_or_frames(image, reader, false);
}

std::int32_t frames_shown(const ImageDesc& image, const BlockReader& reader) {
  return count_or_frames(image, reader, true).frames;
}

const char* frame_count_basis_name(FrameCountBasis basis) {
  switch (basis) {
    case FrameCountBasis::single_layout:
      return "one-frame layout";
    case FrameCountBasis::frame_table:
      return "frame table";
    case FrameCountBasis::row_table:
      return "row table";
    case FrameCountBasis::records:
      return "records";
    case FrameCountBasis::block_size:
      return "block size";
    case FrameCountBasis::ambiguous:
      return "ambiguous";
    case FrameCountBasis::damaged:
      return "damaged";
    case FrameCountBasis::unsupported:
      return "unsupported";
    case FrameCountBasis::single_stream:
      return "one stream";
    case FrameCountBasis::fixed_stride:
      return "fixed stride";
  }
  return "";
}

}  // namespace dorvask
