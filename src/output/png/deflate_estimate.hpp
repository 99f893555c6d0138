// A quick estimate of what deflate makes of some bytes, to choose between
// ways of filtering them without compressing each one.
//
// It parses the bytes greedily as a fast compressor would (one hash table
// of 4-byte strings, no chains) and prices the parse: each literal at the
// order-0 entropy of the literals, each match at a length code and a
// distance code with their extra bits. It is a comparison, not a size: it
// only has to rank two fillings of the same bytes as deflate would.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace dorvask {

class DeflateEstimate {
 public:
  // The estimated size in bits of `data` compressed.
  std::uint64_t bits(std::span<const std::uint8_t> data);

 private:
  std::vector<std::uint32_t> table_;  // positions + 1 by hash, 0 for none
};

}  // namespace dorvask
