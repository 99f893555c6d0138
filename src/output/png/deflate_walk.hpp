// Where the blocks of a raw deflate stream lie, found by walking them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace dorvask {

struct DeflateShape {
  std::uint64_t final_block_bit = 0;  // the final block's first header bit, its BFINAL bit
  std::uint64_t end_bit = 0;          // the first bit after the final block
};

// Bit positions count from bit 0 (the least significant) of the first byte,
// as deflate packs its bits.
//
// Walks the blocks of the deflate stream at the start of `stream` up to the
// end of its final block, decoding every Huffman code but producing no
// output. nullopt when the bytes are no complete stream: block type 3, a
// stored length whose complement does not match, lengths that over-subscribe
// a code, a codeword the code leaves unassigned, a symbol deflate does not
// define, or the end of the bytes before the final block ends. Distances are
// not checked against the data before them; only the blocks' shape matters.
std::optional<DeflateShape> walk_deflate(std::span<const std::uint8_t> stream);

}  // namespace dorvask
