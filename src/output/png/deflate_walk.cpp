// The PNG writer walks every stripe of a large frame but the last, on the
// stripe's own thread after compressing it: the walk adds to each stripe's
// time, so codes are decoded through tables of their first bits, and only
// the rare codewords longer than that are found bit by bit.
#include "output/png/deflate_walk.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace dorvask {

namespace {

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kTableBits = 10;
constexpr std::size_t kLitLenSymbols = 288;   // 286 and 287 take part in the fixed code only
constexpr std::size_t kDistanceSymbols = 32;  // 30 and 31 likewise
constexpr std::size_t kCodeLengthSymbols = 19;
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kFirstLength = 257;
constexpr unsigned kLengthCodes = 29;
constexpr unsigned kDistanceCodes = 30;
constexpr unsigned kMaxLitLenCodes = 286;

constexpr std::array<std::uint8_t, kLengthCodes> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, kDistanceCodes> kDistanceExtraBits = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the code length code's lengths.
constexpr std::array<std::uint8_t, kCodeLengthSymbols> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// The stream's bits through a 64-bit buffer, least significant first, filled
// a whole word at a time away from the end; bits past the end read as
// zero, and position() tells how far a walk went.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes)
      : begin_(bytes.data()), next_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  // At least 56 bits in the buffer.
  void fill() {
    if (end_ - next_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, next_, sizeof word);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      buffer_ |= word << count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ < 56) {
      if (next_ < end_) {
        buffer_ |= std::uint64_t{*next_++} << count_;
      } else {
        ++past_end_;
      }
      count_ += 8;
    }
  }
  std::uint64_t bits() const { return buffer_; }
  // At most the bits in the buffer.
  void drop(unsigned bits) {
    buffer_ >>= bits;
    count_ -= bits;
  }
  void align_to_byte() { drop(count_ & 7); }
  // Whole bytes, from a byte boundary.
  void skip_bytes(std::uint64_t bytes) {
    if (bytes * 8 <= count_) {
      drop(static_cast<unsigned>(bytes * 8));
      return;
    }
    bytes -= count_ / 8;
    buffer_ = 0;
    count_ = 0;
    const auto left = static_cast<std::uint64_t>(end_ - next_);
    if (bytes > left) past_end_ += bytes - left;
    next_ += std::min(bytes, left);
  }
  std::uint64_t position() const { return (static_cast<std::uint64_t>(next_ - begin_) + past_end_) * 8 - count_; }
  // Whether the walk has gone past the last byte.
  bool overrun() const { return position() > static_cast<std::uint64_t>(end_ - begin_) * 8; }
  // Cheaper, and later: whether the walk has gone more than a buffer's worth
  // past it, which ends the walk of garbage that decodes from zero bits.
  bool far_past_end() const { return past_end_ > sizeof buffer_; }

 private:
  const std::uint8_t* begin_;
  const std::uint8_t* next_;
  const std::uint8_t* end_;
  std::uint64_t buffer_ = 0;
  unsigned count_ = 0;          // bits in the buffer
  std::uint64_t past_end_ = 0;  // zero bytes read past the end
};

struct Decoded {
  unsigned symbol = 0;
  unsigned length = 0;  // 0: no codeword starts with these bits
};

// A canonical Huffman code as deflate defines it by its code lengths.
class HuffmanCode {
 public:
  // False when the lengths over-subscribe the code; an incomplete code is
  // accepted, and its unassigned codewords fail to decode.
  bool build(std::span<const std::uint8_t> lengths) {
    count_.fill(0);
    for (const std::uint8_t length : lengths) ++count_[length];
    count_[0] = 0;
    int left = 1;
    for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
      left = 2 * left - count_[length];
      if (left < 0) return false;
    }
    std::array<std::uint16_t, kMaxCodeBits + 2> next{};
    for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
      next[length + 1] = static_cast<std::uint16_t>(next[length] + count_[length]);
    }
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] != 0) symbols_[next[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
    }
    // Codewords are sent from their most significant bit on, so a table
    // indexed by the next bits as they arrive holds each one bit-reversed,
    // in every entry whose low bits it is.
    table_.fill(0);
    unsigned code = 0;
    std::size_t index = 0;
    for (unsigned length = 1; length <= kTableBits; ++length) {
      for (unsigned i = 0; i < count_[length]; ++i, ++code, ++index) {
        const auto entry = static_cast<std::uint16_t>(symbols_[index] << 4 | length);
        for (std::size_t slot = reversed(code, length); slot < table_.size(); slot += std::size_t{1} << length) {
          table_[slot] = entry;
        }
      }
      code <<= 1;
    }
    return true;
  }

  // The codeword at the start of `bits` (the next bits of the stream).
  Decoded decode(std::uint64_t bits) const {
    const std::uint16_t entry = table_[bits & (table_.size() - 1)];
    if ((entry & 15) != 0) return {static_cast<unsigned>(entry >> 4), static_cast<unsigned>(entry & 15)};
    // Longer than the table: canonical codewords of each length in turn.
    unsigned code = 0;
    unsigned first = 0;
    unsigned index = 0;
    for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
      code |= static_cast<unsigned>(bits >> (length - 1)) & 1;
      const unsigned count = count_[length];
      if (code < first + count) return {symbols_[index + code - first], length};
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return {};
  }

 private:
  static std::size_t reversed(unsigned code, unsigned length) {
    std::size_t out = 0;
    for (unsigned i = 0; i < length; ++i) out |= std::size_t{(code >> i) & 1} << (length - 1 - i);
    return out;
  }

  std::array<std::uint16_t, std::size_t{1} << kTableBits> table_{};  // symbol << 4 | length
  std::array<std::uint16_t, kMaxCodeBits + 1> count_{};
  std::array<std::uint16_t, kLitLenSymbols> symbols_{};  // by length, then by symbol
};

struct BlockCodes {
  HuffmanCode lit_len;
  HuffmanCode distance;
};

BlockCodes fixed_codes() {
  std::array<std::uint8_t, kLitLenSymbols> lit_len{};
  std::fill(lit_len.begin(), lit_len.begin() + 144, 8);
  std::fill(lit_len.begin() + 144, lit_len.begin() + 256, 9);
  std::fill(lit_len.begin() + 256, lit_len.begin() + 280, 7);
  std::fill(lit_len.begin() + 280, lit_len.end(), 8);
  std::array<std::uint8_t, kDistanceSymbols> distance{};
  distance.fill(5);
  BlockCodes codes;
  codes.lit_len.build(lit_len);
  codes.distance.build(distance);
  return codes;
}

// A stored block after its three header bits: aligned, LEN, NLEN, the bytes.
bool skip_stored(BitReader& bits) {
  bits.align_to_byte();
  bits.fill();
  const std::uint64_t word = bits.bits();
  const auto length = static_cast<std::uint32_t>(word & 0xFFFF);
  const auto complement = static_cast<std::uint32_t>((word >> 16) & 0xFFFF);
  if ((length ^ complement) != 0xFFFF) return false;
  bits.drop(32);
  bits.skip_bytes(length);
  return true;
}

// A dynamic block's code definitions, after its three header bits.
bool read_dynamic_codes(BitReader& bits, BlockCodes& codes) {
  bits.fill();
  std::uint64_t word = bits.bits();
  const unsigned lit_len_count = static_cast<unsigned>(word & 31) + kFirstLength;
  const unsigned distance_count = static_cast<unsigned>((word >> 5) & 31) + 1;
  const unsigned code_length_count = static_cast<unsigned>((word >> 10) & 15) + 4;
  bits.drop(14);
  if (lit_len_count > kMaxLitLenCodes || distance_count > kDistanceCodes) return false;

  std::array<std::uint8_t, kCodeLengthSymbols> code_length_lengths{};
  for (unsigned i = 0; i < code_length_count; ++i) {
    bits.fill();
    code_length_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(bits.bits() & 7);
    bits.drop(3);
  }
  HuffmanCode code_lengths;
  if (!code_lengths.build(code_length_lengths)) return false;

  std::array<std::uint8_t, kMaxLitLenCodes + kDistanceCodes> lengths{};
  const unsigned total = lit_len_count + distance_count;
  unsigned n = 0;
  while (n < total) {
    bits.fill();
    if (bits.far_past_end()) return false;
    word = bits.bits();
    const Decoded decoded = code_lengths.decode(word);
    if (decoded.length == 0) return false;
    word >>= decoded.length;
    bits.drop(decoded.length);
    if (decoded.symbol < 16) {
      lengths[n++] = static_cast<std::uint8_t>(decoded.symbol);
      continue;
    }
    std::uint8_t value = 0;
    unsigned repeat = 0;
    if (decoded.symbol == 16) {
      if (n == 0) return false;
      value = lengths[n - 1];
      repeat = 3 + static_cast<unsigned>(word & 3);
      bits.drop(2);
    } else if (decoded.symbol == 17) {
      repeat = 3 + static_cast<unsigned>(word & 7);
      bits.drop(3);
    } else {
      repeat = 11 + static_cast<unsigned>(word & 127);
      bits.drop(7);
    }
    if (repeat > total - n) return false;
    std::fill_n(lengths.begin() + n, repeat, value);
    n += repeat;
  }
  // Without an end-of-block codeword the block could never end.
  if (lengths[kEndOfBlock] == 0) return false;
  const std::span<const std::uint8_t> all(lengths.data(), total);
  return codes.lit_len.build(all.first(lit_len_count)) && codes.distance.build(all.subspan(lit_len_count));
}

// A Huffman block's symbols up to and including its end-of-block symbol.
bool skip_symbols(BitReader& bits, const BlockCodes& codes) {
  while (true) {
    // One literal/length codeword with its extra bits and one distance
    // codeword with its own take at most 15 + 5 + 15 + 13 = 48 bits.
    bits.fill();
    if (bits.far_past_end()) return false;
    const std::uint64_t word = bits.bits();
    const Decoded symbol = codes.lit_len.decode(word);
    if (symbol.length == 0) return false;
    if (symbol.symbol < kEndOfBlock) {
      bits.drop(symbol.length);
      continue;
    }
    if (symbol.symbol == kEndOfBlock) {
      bits.drop(symbol.length);
      return true;
    }
    const unsigned length_code = symbol.symbol - kFirstLength;
    if (length_code >= kLengthCodes) return false;
    unsigned used = symbol.length + kLengthExtraBits[length_code];
    const Decoded distance = codes.distance.decode(word >> used);
    if (distance.length == 0 || distance.symbol >= kDistanceCodes) return false;
    used += distance.length + kDistanceExtraBits[distance.symbol];
    bits.drop(used);
  }
}

}  // namespace

std::optional<DeflateShape> walk_deflate(std::span<const std::uint8_t> stream) {
  static const BlockCodes kFixed = fixed_codes();
  BitReader bits(stream);
  BlockCodes dynamic;
  while (true) {
    const std::uint64_t block = bits.position();
    bits.fill();
    const std::uint64_t header = bits.bits();
    bits.drop(3);
    bool walked = false;
    switch ((header >> 1) & 3) {
      case 0:
        walked = skip_stored(bits);
        break;
      case 1:
        walked = skip_symbols(bits, kFixed);
        break;
      case 2:
        walked = read_dynamic_codes(bits, dynamic) && skip_symbols(bits, dynamic);
        break;
      default:
        break;
    }
    if (!walked || bits.overrun()) return std::nullopt;
    if ((header & 1) != 0) return DeflateShape{block, bits.position()};
  }
}

}  // namespace dorvask
