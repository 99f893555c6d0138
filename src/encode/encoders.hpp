// The block layouts written from palette indices, one function per layout,
// each the inverse of its decoder in src/decode/, whose file opens with the
// layout's grammar, and built on the same constants (core/layout.hpp).
// Every block they return decodes back to exactly its input; input a layout
// cannot hold is an error, never a block that decodes to something else.
// A layout serves several codes: its errors give kCodeOfCaller as the code,
// and encode_block names the one it writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/image.hpp"

namespace dorvask::encode {

using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<Bytes>;  // one frame, row by row from the top

// --- Byte run-length streams (code 2) -------------------------------------
// Grammar: see the head of decode/byte_rle.cpp.

// One stream: runs of 2 to 128 equal bytes become run packets, everything
// else literals of at most min(128, width) bytes (the decoder ends a stream
// at a longer literal). With width 0 no literal is possible and every byte
// becomes a run packet.
Bytes byte_rle(std::span<const std::uint8_t> pixels, std::uint16_t width);

// The same stream, byte for byte, made in `parts` stretches of the pixels
// on up to `threads` threads: each stretch parsed on its own, then stitched
// where the parse from the first byte meets the stretch's own (a packet
// depends only on the bytes from its start on). With `marks`, the packet
// start where the stream enters each stretch after the first is noted there.
Bytes byte_rle(std::span<const std::uint8_t> pixels, std::uint16_t width, std::size_t parts, unsigned threads,
               std::vector<StreamMark>* marks = nullptr);

// The framed form, its first 12 bytes and unused start fields 0, its
// streams from byte 76 on. 1 to 31 frames (the decoder reads it as framed
// from 2 on). Errors: encode_frame_limit, encode_offset_limit (a stream
// would start or end past 65535).
Result<Bytes> byte_rle_frames(const std::vector<Bytes>& frames, std::uint16_t width);

// --- Row-offset table (codes 0x108, 0x1108) --------------------------------
// Grammar: see the head of decode/row_table.cpp.

enum class RowKind : std::uint8_t { raw, word_rle };

struct TableRow {
  Bytes pixels;  // `width` bytes
  RowKind kind = RowKind::word_rle;
};
using TableFrame = std::vector<TableRow>;

// One word run-length stream: runs of 3 to 32768 equal bytes as run packets,
// the rest as literals of at most min(32767, width) bytes.
Bytes word_rle(std::span<const std::uint8_t> row, std::uint16_t width);

// A row-table block for `frames`, all of the same height, with each row in
// the kind it names. Row data follows the table in the order in which rows
// first appear, so that every entry's length measures to the next row laid
// out; two bytes right after the table hold the offset just past the last
// row, which the last entry measures against and a search ends at.
//
// With `share_identical_rows`, an entry whose row (pixels and kind) was laid
// out already points at it instead of a copy, except for the last entry of
// a single frame, whose budget is not its own length, and raw rows shorter
// than 3 bytes, whose measured length of 0 or less is never found in the
// length cache again.
//
// A single frame's last row, where it runs length-encoded, has a budget
// that the rest of the block sets (S - 34 in the grammar), so the block
// ends in what makes that budget meet the stream: zero bytes the decoder
// never reads where the budget falls short, or else a word wider than a
// row, which ends the stream; rows wide enough that no such word exists
// are then laid out unshared. Either way the decoder reads nothing past the
// block. Errors: encode_offset_limit (an offset would pass 65535),
// encode_stream_limit (a stream reaches 32768 bytes, so that its cached
// length would read back negative).
Result<Bytes> row_table(const std::vector<TableFrame>& frames, std::uint16_t width, bool share_identical_rows);

// The rows of `frames` frames of `height` rows of `width` pixels, one after
// another in `pixels`, each in the smaller of its two kinds: run-length
// where its stream and prefix are shorter than the row and the stream stays
// below 32768 bytes, raw otherwise. Measured on up to `threads` threads;
// nothing once the distinct rows before a further distinct one take more
// than `most` bytes in the kinds chosen, since a row table lays every
// distinct row out at least once and that row could then start no earlier.
std::optional<std::vector<TableFrame>> smallest_rows_within(std::span<const std::uint8_t> pixels, std::uint16_t width,
                                                            std::uint16_t height, std::int32_t frames, std::size_t most,
                                                            unsigned threads);

// --- Fixed stride (codes 0x100, 0x101, 0x900 with one frame) --------------
// Grammar: see the head of decode/stride256.cpp.

// The block ending with the last row, the unused rest of each row shorter
// than 256 bytes 0. Rows wider than 256 overlap the next, so such a picture
// fits only where every row's overflow equals the next rows' start. Error:
// encode_stride_overlap with the first pixel that differs (its x and y).
Result<Bytes> stride256(std::span<const std::uint8_t> pixels, std::uint16_t width, std::uint16_t height);

// --- Sparse frame records (code 0x900 with several frames) ----------------
// Grammar: see the head of decode/sparse_frames.cpp.

// Each row as zero runs and the stretches between them (a lone zero taken
// along), each at most 255, giving exactly the row's length. Frames equal
// to an earlier frame share its record. All rows of a frame have the same
// length. Error: encode_record_limit (a side above 32767, the record's
// signed 16 bits).
Result<Bytes> sparse_frames(const std::vector<Rows>& frames);

// Joins frames' pixels into one buffer, the layout the decoders produce.
Bytes concat(const std::vector<Bytes>& parts);
Bytes flatten(const Rows& rows);
// The rows of `pixels`, `width` bytes each.
Rows rows_of(std::span<const std::uint8_t> pixels, std::uint16_t width);

}  // namespace dorvask::encode
