// Encoders for every block layout the converter reads, used to build
// fixtures for the tests, the bundled samples, fuzz seeds and benchmarks.
// Each one produces a block that decodes back to exactly its input; they
// throw std::invalid_argument for input the layout cannot hold.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/image.hpp"

namespace dorvask::encode {

using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<Bytes>;  // one frame, row by row from the top

// --- Byte run-length streams (code 2) -------------------------------------

// One stream: runs of 2 to 128 equal bytes become run packets, everything else
// literals of at most min(128, width) bytes (the decoder ends a stream at a
// longer literal). With width 0 no literal is possible and every byte becomes
// a run packet.
Bytes byte_rle(std::span<const std::uint8_t> pixels, std::uint16_t width);

// The framed form: 12 unused bytes, the start offset of frame i at 12 + 2i,
// the end of the last frame's stream at 74, the streams from byte 76 on.
// At most 31 frames; at least 2 for the block to be read as framed.
Bytes byte_rle_frames(const std::vector<Bytes>& frames, std::uint16_t width);

// --- Row-offset table (codes 0x108, 0x1108) --------------------------------

enum class RowKind { raw, word_rle };

struct TableRow {
  Bytes pixels;  // `width` bytes
  RowKind kind = RowKind::word_rle;
};
using TableFrame = std::vector<TableRow>;

// One word run-length stream: runs of 3 to 32768 equal bytes as run packets,
// the rest as literals of at most min(32767, width) bytes.
Bytes word_rle(std::span<const std::uint8_t> row, std::uint16_t width);

// A row-table block for `frames` (all of the same height; the image's
// frame_count is frames.size()). Row data follows the table in the order in
// which rows first appear, so every entry's length measures to the next
// laid-out row. Two bytes right after the table hold the offset just past
// the last row: the last entry measures its length against them, and a
// search for a row followed by shared entries ends there at the latest.
// The block ends with 26 zero bytes so that the last row of a single-frame
// image gets the whole of its stream as budget (its budget is counted from
// the block's size); the extra budget only meets empty literals.
//
// With `share_identical_rows`, an entry whose row (pixels and kind) already
// appeared points at that row's data instead of a copy, except for the last
// entry of a single-frame image, whose budget is not its own length, and raw
// rows shorter than 3 bytes, whose measured length of 0 or less is never
// found in the length cache again.
//
// Throws when an offset would pass 65535 or a stream reaches 32768 bytes
// (its cached length would read back negative).
Bytes row_table(const std::vector<TableFrame>& frames, std::uint16_t width, bool share_identical_rows);

// All rows of the given kind.
std::vector<TableFrame> table_frames(const std::vector<Rows>& frames, RowKind kind);

// --- Fixed stride and sparse records (codes 0x100, 0x101, 0x900) ----------

// Row r at byte 256r, the unused rest of each row 0; width at most 256.
Bytes stride256(std::span<const std::uint8_t> pixels, std::uint16_t width, std::uint16_t height);

// Sparse frame records: a table of 32-bit record offsets, then per frame a
// record with its width and height (of its own rows) and rows as pairs of a
// zero run and a literal stretch (each at most 255). All rows of a frame
// have the same length, at most 32767.
Bytes sparse_frames(const std::vector<Rows>& frames);

// --- Files ------------------------------------------------------------------

// An IMG file: 4 lead bytes, then little-endian width, height, compression
// and the block's size as 16-bit values, then the block.
Bytes img_file(std::uint16_t width, std::uint16_t height, std::uint16_t compression,
               std::span<const std::uint8_t> block, std::uint32_t lead = 0x20474D49);

// A palette file: the 768 bytes, after 8 prefix bytes when `with_prefix`.
Bytes palette_bytes(const Palette& palette, bool with_prefix = false);

// A palette in which every entry differs from its neighbours: entry i is
// (i, 255 - i, 37i mod 256).
Palette distinct_palette();

// A smooth colour ramp for pictures: black, then blue, green, yellow, red,
// white across the 256 entries.
Palette ramp_palette();

// Joins frames' pixels into one buffer, the layout the decoders produce.
Bytes concat(const std::vector<Bytes>& parts);
Bytes flatten(const Rows& rows);

}  // namespace dorvask::encode
