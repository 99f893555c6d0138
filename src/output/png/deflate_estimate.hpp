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
  template <typename Position>
  std::uint64_t parse(std::span<const std::uint8_t> data, std::vector<Position>& table);

  // Positions + 1 by hash, 0 for none: in 16 bits where the data's
  // positions fit (half the pages to clear), else 32.
  std::vector<std::uint16_t> short_table_;
  std::vector<std::uint32_t> table_;
};

}  // namespace dorvask
