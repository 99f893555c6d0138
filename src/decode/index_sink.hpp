// Where every decoder writes its indices: the frames' buffer, within the
// rules of decode/block_reader.hpp, so that nothing is written outside it
// and a write it could not take is noted. (The decoders' own output; the
// output layer gets the frames only once they are decoded.)
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "decode/block_reader.hpp"

namespace dorvask {

// The output as the unchecked loops see it, for packets known to fit: the
// bulk of a stream, decoded without a check per packet. Its cursor is a
// local value, which the compiler keeps in a register across the byte
// stores, and short packets are written by a few overlapping word stores
// rather than through a call each, never a byte past them. fill() and
// copy() expect count <= room(), and copy() a source of at least count bytes.
class BulkSink {
 public:
  std::size_t room() const { return static_cast<std::size_t>(end_ - at_); }

  void fill(std::uint8_t value, std::size_t count) {
    if (count > kLongPacket) {
      std::memset(at_, value, count);
    } else {
      // The byte in every lane of a register, stored from there: a pattern
      // in memory would have to wait for its own store.
      const std::uint64_t lanes = value * std::uint64_t{0x0101010101010101};
      store_short(count, [lanes](std::uint8_t* to, std::size_t, auto width) { std::memcpy(to, &lanes, width); });
    }
    at_ += count;
  }
  void copy(std::span<const std::uint8_t> source, std::size_t count) {
    if (count > kLongPacket) {
      std::memcpy(at_, source.data(), count);
    } else {
      const std::uint8_t* from = source.data();
      store_short(count,
                  [from](std::uint8_t* to, std::size_t offset, auto width) { std::memcpy(to, from + offset, width); });
    }
    at_ += count;
  }

 private:
  friend class IndexSink;
  // Longer packets go to memset and memcpy, which are faster at length.
  static constexpr std::size_t kLongPacket = 128;

  template <std::size_t kWidth>
  using Width = std::integral_constant<std::size_t, kWidth>;

  BulkSink(std::uint8_t* at, std::uint8_t* end) : at_(at), end_(end) {}

  // `count` bytes at the cursor, through store(to, offset, width), which
  // writes `width` bytes of the packet from `offset` at `to`: pieces of the
  // widest size that fits, the last of them from the packet's end, so that
  // it may overlap the one before and nothing past the packet is written.
  template <typename Store>
  void store_short(std::size_t count, const Store& store) {
    if (count >= 8) {
      for (std::size_t i = 0; i + 8 < count; i += 8) store(at_ + i, i, Width<8>{});
      store(at_ + count - 8, count - 8, Width<8>{});
    } else if (count >= 4) {
      store(at_, 0, Width<4>{});
      store(at_ + count - 4, count - 4, Width<4>{});
    } else if (count != 0) {
      store(at_, 0, Width<1>{});
      store(at_ + count / 2, count / 2, Width<1>{});
      store(at_ + count - 1, count - 1, Width<1>{});
    }
  }

  std::uint8_t* at_;
  std::uint8_t* end_;
};

// What a decoder does once the output is full: stop, since nothing more
// would change it, or go on as the game's decoder would, its writes
// dropped and noted.
enum class AtOutputEnd : std::uint8_t { stop, go_on };

class IndexSink {
 public:
  explicit IndexSink(std::span<std::uint8_t> out, AtOutputEnd at_end = AtOutputEnd::stop)
      : out_(out), go_on_(at_end == AtOutputEnd::go_on) {}

  std::size_t cursor() const { return cursor_; }
  // True once the decoder may stop; never while it is told to go on.
  bool full() const { return cursor_ == out_.size() && !go_on_; }
  // Whether a write reached past the buffer's end (and was dropped there).
  bool wrote_past_end() const { return wrote_past_end_; }
  std::size_t room() const { return out_.size() - cursor_; }

  void fill(std::uint8_t value, std::size_t count);
  // `count` bytes of the block from `position`, with 0 for bytes outside
  // it or past what it holds.
  void copy(const BlockReader& block, std::int64_t position, std::int64_t count);
  // The unchecked loops' view from the cursor on, and the cursor where that
  // view left it.
  BulkSink begin_bulk() { return BulkSink(out_.data() + cursor_, out_.data() + out_.size()); }
  void end_bulk(const BulkSink& bulk) { cursor_ = static_cast<std::size_t>(bulk.at_ - out_.data()); }
  // Repeats output written earlier, [begin, begin + count), at the cursor.
  void repeat_earlier(std::size_t begin, std::size_t count);

 private:
  // The part of `count` that fits; a write that does not fit is noted.
  std::size_t fitting(std::size_t count) {
    if (count <= room()) return count;
    wrote_past_end_ = true;
    return room();
  }

  std::span<std::uint8_t> out_;
  std::size_t cursor_ = 0;
  bool go_on_ = false;
  bool wrote_past_end_ = false;
};

}  // namespace dorvask
