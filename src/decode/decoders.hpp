// The decoders of the dispatch table. Each takes the image's description,
// reads the block through `block` and writes palette indices forward through
// `out`; what it leaves unwritten the dispatch sets to index 0. None of them
// reports anything: a damaged block gives damaged pixels. Each layout's
// grammar opens its decoder's file.
#pragma once

#include <cstdint>
#include <span>

#include "core/image.hpp"
#include "decode/block_reader.hpp"
#include "decode/index_sink.hpp"

namespace dorvask {

using Decoder = void (*)(const ImageDesc& image, const BlockReader& block, IndexSink& out);

// Byte run-length streams: the whole block as one stream (code 2), or one
// stream per frame through the frame table (code 2 with several frames).
void unpack_byte_rle_block(const ImageDesc& image, const BlockReader& block, IndexSink& out);
void unpack_byte_rle_frames(const ImageDesc& image, const BlockReader& block, IndexSink& out);
// One stream from `source` with a byte budget; literals wider than `width`
// end it.
void unpack_byte_rle(std::uint16_t width, const BlockReader& block, IndexSink& out, std::int64_t source,
                     std::int32_t budget);

// A stream's packets walked as the decoder takes them, nothing written:
// true when from `start` they end exactly at `end` with exactly `pixels`
// pixels, each packet wholly inside the block and no literal wider than
// `width`.
bool walk_byte_rle(const BlockReader& block, std::int64_t start, std::int64_t end, std::uint16_t width,
                   std::uint64_t pixels);

// Whether `block`, one stream over the whole block (code 2, one frame),
// decodes exactly to `expected`, found on up to `threads` threads in the
// stretches between `marks` (increasing, inside the block). True only where
// decodes_to() finds it exact: each stretch's packets must run from its mark
// to the next with the pixels between them, so that all run from the first
// byte to the last as one pass would read them. False where they do not
// (which decodes_to() may still take: a wide literal after the pixels, say,
// or a mark that is no packet's start), or where a stretch differs.
bool byte_rle_stream_matches(std::uint16_t width, std::span<const std::uint8_t> block,
                             std::span<const std::uint8_t> expected, std::span<const StreamMark> marks,
                             unsigned threads);

// Row-offset table with raw and word run-length rows (codes 0x108, 0x1108).
void unpack_row_table(const ImageDesc& image, const BlockReader& block, IndexSink& out);
// One word run-length row's stream from `source` with a byte budget.
void unpack_word_rle(std::uint16_t width, const BlockReader& block, IndexSink& out, std::int64_t source,
                     std::int32_t budget);

// Rows 256 bytes apart (codes 0x100, 0x101, 0x900 with one frame).
void unpack_stride256(const ImageDesc& image, const BlockReader& block, IndexSink& out);

// Sparse frame records (code 0x900 with several frames).
void unpack_sparse_frames(const ImageDesc& image, const BlockReader& block, IndexSink& out);

}  // namespace dorvask
