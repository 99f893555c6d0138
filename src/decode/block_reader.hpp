// Bounded access to the data block and the output buffer, shared by every
// decoder. The rule, the same for all of them:
//
//   * Nothing is read outside the block. A packet, table field or record
//     header that is not wholly inside the block is not read; the stream or
//     frame that needed it ends there, and what it has written stays.
//     Positions are signed 64-bit, so an offset pointing before the block is
//     simply "not inside".
//   * The block is as long as its data size says. Bytes past what the input
//     delivered lie inside it and read as 0; they are not stored.
//   * A row of fixed length (a raw row, a fixed-stride row) copies the bytes
//     that lie inside the block and takes 0 for the rest.
//   * Nothing is written outside the output buffer. Writes past its end are
//     dropped, and a decoder stops as soon as the buffer is full, since
//     nothing it could still do would change the output.
//   * Each view remembers whether the decoder went past its end: a read the
//     block could not hold (a packet, field or row not wholly inside it), a
//     write the buffer could not take. The game's own decoder knows no
//     bounds and would read or write there, so a block we write must never
//     set either. The note is taken only where a bound is already tested,
//     never in the unchecked loops. To see the writes a full buffer would
//     otherwise hide, an output view can be told to carry on past its end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace dorvask {

class BlockReader {
 public:
  // A block whose every byte is held.
  explicit BlockReader(std::span<const std::uint8_t> block) : BlockReader(block, block.size()) {}
  // A block of `size` bytes of which `held` gives the first ones (at most
  // `size` of them are used); the rest read as 0.
  BlockReader(std::span<const std::uint8_t> held, std::uint64_t size)
      : held_(held.first(std::min<std::uint64_t>(held.size(), size))), size_(static_cast<std::int64_t>(size)) {}

  std::int64_t size() const { return size_; }
  std::int64_t held_size() const { return static_cast<std::int64_t>(held_.size()); }

  // Whether the bytes lie inside the block; where they do not, the decoder
  // asking is about to stop short of a read, which is noted.
  bool has(std::int64_t position, std::int64_t count) const {
    const bool inside = position >= 0 && count >= 0 && position <= size_ && count <= size_ - position;
    if (!inside) read_past_end_ = true;
    return inside;
  }
  // Whether a decoder asked for bytes outside the block (see has()).
  bool read_past_end() const { return read_past_end_; }
  // Inside the stored part: these bytes can be viewed in place.
  bool holds(std::int64_t position, std::int64_t count) const {
    return position >= 0 && count >= 0 && position <= held_size() && count <= held_size() - position;
  }

  // The accessors below expect has(position, width) to hold.
  std::uint8_t u8(std::int64_t position) const {
    return position < held_size() ? held_[static_cast<std::size_t>(position)] : 0;
  }
  std::uint16_t u16(std::int64_t position) const {
    return static_cast<std::uint16_t>(u8(position) | (u8(position + 1) << 8));
  }
  std::uint32_t u32(std::int64_t position) const {
    return static_cast<std::uint32_t>(u16(position)) | (static_cast<std::uint32_t>(u16(position + 2)) << 16);
  }
  // Expects holds(position, count).
  std::span<const std::uint8_t> held_bytes(std::int64_t position, std::int64_t count) const {
    return held_.subspan(static_cast<std::size_t>(position), static_cast<std::size_t>(count));
  }

  // For the unchecked loops: the positions from `source` up to the one
  // returned are where a packet of at most `max_read` bytes lies wholly
  // inside what the block holds and the stream's `budget` still allows one;
  // none (`source` itself) where there are none. A stream's budget falls by
  // just what it moves on, so one limit stands for both tests.
  std::int64_t bulk_limit(std::int64_t source, std::int64_t max_read, std::int32_t budget) const {
    if (source < 0 || budget <= 0) return source;
    return std::max(source, std::min(held_size() - max_read + 1, source + budget));
  }
  // The whole of what the block holds, which the unchecked loops index.
  std::span<const std::uint8_t> held() const { return held_; }

  // A 16-bit table value, or 0 where the value lies outside the block.
  std::uint16_t u16_or_zero(std::int64_t position) const { return has(position, 2) ? u16(position) : 0; }

  // The first position at or after `position` that holds a non-zero byte, or
  // the block's size. Runs of zero bytes are the packets that write nothing
  // (empty word literals, empty sparse pairs); skipping them in one step
  // keeps decoding time proportional to the block and the output however
  // often a stream crosses the same run.
  std::int64_t zero_run_end(std::int64_t position) const;

  // The sum of the `count` bytes at `position`, `position` + 2, `position` +
  // 4 and so on, those outside the block or past what it holds taken as 0.
  // Long sums are read from running totals over the block, so that the cost
  // of one stays small however often streams cross the same stretch.
  std::uint64_t every_other_sum(std::int64_t position, std::int64_t count) const;

 private:
  struct ZeroRun {
    std::uint32_t begin;
    std::uint32_t end;
  };
  void index_long_zero_runs() const;
  // The sum of the held bytes before `end` at positions of `parity` (0 or 1).
  std::uint64_t every_other_total(std::int64_t parity, std::int64_t end) const;

  std::span<const std::uint8_t> held_;
  std::int64_t size_;
  mutable bool read_past_end_ = false;
  mutable bool indexed_ = false;
  mutable std::vector<ZeroRun> long_zero_runs_;
  // At 2k + p: the sum of the bytes of parity p before position k x kTotalStep.
  mutable std::vector<std::uint64_t> every_other_totals_;
};

}  // namespace dorvask
