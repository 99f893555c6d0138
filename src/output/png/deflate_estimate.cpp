#include "output/png/deflate_estimate.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace dorvask {

namespace {

constexpr unsigned kMostHashBits = 14, kLeastHashBits = 10;
constexpr std::size_t kWindow = 32768;
constexpr std::size_t kMinMatch = 4;
constexpr std::size_t kMaxMatch = 258;
// Of the positions inside a match, this many from its start and from its
// end go into the hash table.
constexpr std::size_t kInsertedHead = 8, kInsertedTail = 4;
// A match's length and distance codes, beside their extra bits, and each
// literal value's code length in a block's header: fitted on the real-art
// corpus (bench/RESULTS.md), where these choose as well as compressing
// each filtering at level 1 does.
constexpr std::uint64_t kMatchCodeBits = 8;
constexpr std::uint64_t kCodeLengthBits = 4;
// The literals are priced by the entropy of each of this many parts of the
// data apart, as deflate's blocks each have a code of their own: one
// entropy over all of it misjudges art whose parts differ.
constexpr std::size_t kParts = 4;

std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Fractional bits of the fixed-point logarithm below.
constexpr unsigned kLogFraction = 16;

// log2(x) in fixed point, by integers alone: the C libraries' log2 differ in
// their last bits, and a near tie between two filterings must be judged the
// same on every system, or the same picture gives other bytes there.
constexpr std::uint64_t log2_fixed(std::uint32_t x) {
  const unsigned whole = static_cast<unsigned>(std::bit_width(x)) - 1;
  // The mantissa in [1, 2), 31 fractional bits; squaring it gives each
  // next bit of the logarithm.
  std::uint64_t mantissa = std::uint64_t{x} << (31 - whole);
  std::uint64_t result = std::uint64_t{whole} << kLogFraction;
  for (unsigned bit = kLogFraction; bit-- > 0;) {
    mantissa = (mantissa * mantissa) >> 31;
    if (mantissa >= (std::uint64_t{2} << 31)) {
      mantissa >>= 1;
      result |= std::uint64_t{1} << bit;
    }
  }
  return result;
}

// The logarithms of the counts most parts' literals have, made by the
// compiler: the same values, without the sixteen squarings each.
constexpr std::size_t kTabledLogs = 1024;
constexpr std::array<std::uint32_t, kTabledLogs> kLogs = [] {
  std::array<std::uint32_t, kTabledLogs> logs{};
  for (std::uint32_t x = 1; x < kTabledLogs; ++x) logs[x] = static_cast<std::uint32_t>(log2_fixed(x));
  return logs;
}();

std::uint64_t log2_count(std::uint32_t x) { return x < kTabledLogs ? kLogs[x] : log2_fixed(x); }

std::uint32_t hash4(std::uint32_t v, unsigned bits) { return (v * 0x9E3779B1u) >> (32 - bits); }

// How many bytes from `a` on equal those from `b` on, at most `most`.
std::size_t common_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t most) {
  std::size_t n = 0;
  while (n + 8 <= most) {
    const std::uint64_t diff = load64(a + n) ^ load64(b + n);
    if (diff != 0) {
      if constexpr (std::endian::native == std::endian::little) return n + std::countr_zero(diff) / 8;
      return n + std::countl_zero(diff) / 8;
    }
    n += 8;
  }
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

// Extra bits of deflate's length and distance codes.
unsigned length_extra(std::size_t length) {
  const std::size_t over = length - 3;
  return over < 8 || length == kMaxMatch ? 0 : static_cast<unsigned>(std::bit_width(over)) - 3;
}
unsigned distance_extra(std::size_t distance) {
  return distance <= 4 ? 0 : static_cast<unsigned>(std::bit_width(distance - 1)) - 2;
}

}  // namespace

std::uint64_t DeflateEstimate::bits(std::span<const std::uint8_t> data) {
  if (data.size() < std::numeric_limits<std::uint16_t>::max()) return parse(data, short_table_);
  return parse(data, table_);
}

template <typename Position>
std::uint64_t DeflateEstimate::parse(std::span<const std::uint8_t> data, std::vector<Position>& table) {
  const std::uint8_t* const base = data.data();
  const std::size_t size = data.size();
  // A table about the data's size: a small picture's is cleared in no time.
  const unsigned hash_bits = std::clamp(static_cast<unsigned>(std::bit_width(size)), kLeastHashBits, kMostHashBits);
  table.assign(std::size_t{1} << hash_bits, 0);
  Position* const slots = table.data();
  std::array<std::uint32_t, 256> literals{};
  std::uint32_t literal_count = 0;
  std::uint64_t literal_bits = 0;  // kLogFraction fractional bits
  const auto price_literals = [&] {
    const std::uint64_t log_count = literal_count == 0 ? 0 : log2_count(literal_count);
    for (std::uint32_t& count : literals) {
      if (count != 0) {
        literal_bits += count * (log_count - log2_count(count)) + (kCodeLengthBits << kLogFraction);
      }
      count = 0;
    }
    literal_count = 0;
  };
  std::uint64_t match_bits = 0;
  const std::size_t part = std::max<std::size_t>(1, size / kParts);
  std::size_t part_end = part, parts_begun = 1;
  std::size_t i = 0;
  while (i + kMinMatch <= size) {
    if (i >= part_end) {
      price_literals();
      // The last part takes what is left.
      part_end = ++parts_begun < kParts ? part_end + part : SIZE_MAX;
    }
    const std::uint32_t here = load32(base + i);
    Position& slot = slots[hash4(here, hash_bits)];
    const std::size_t seen = slot;  // a position + 1, or 0
    slot = static_cast<Position>(i + 1);
    if (seen != 0 && i + 1 - seen <= kWindow && load32(base + seen - 1) == here) {
      const std::size_t length = kMinMatch + common_length(base + i + kMinMatch, base + seen - 1 + kMinMatch,
                                                           std::min(kMaxMatch, size - i) - kMinMatch);
      match_bits += kMatchCodeBits + length_extra(length) + distance_extra(i + 1 - seen);
      // The positions inside the match are found by later ones, as a
      // compressor's hash table would find them: those near its start and
      // its end, which later strings meet most (all of them would cost more
      // than the rest of the estimate on long runs, for no better choice).
      // (A string starts at most kMinMatch bytes before the end.)
      const std::size_t head_end = i + std::min(length, kInsertedHead + 1);
      const std::size_t strings_end = size - kMinMatch + 1;
      for (std::size_t j = i + 1, end = std::min(head_end, strings_end); j < end; ++j)
        slots[hash4(load32(base + j), hash_bits)] = static_cast<Position>(j + 1);
      for (std::size_t j = std::max(head_end, i + length - std::min(length, kInsertedTail)),
                       end = std::min(i + length, strings_end);
           j < end; ++j)
        slots[hash4(load32(base + j), hash_bits)] = static_cast<Position>(j + 1);
      i += length;
      continue;
    }
    ++literals[base[i]];
    ++literal_count;
    ++i;
  }
  for (; i < size; ++i) {
    ++literals[base[i]];
    ++literal_count;
  }
  price_literals();
  return match_bits + (literal_bits >> kLogFraction);
}

}  // namespace dorvask
