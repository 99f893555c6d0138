#include "decode/block_reader.hpp"

#include <algorithm>

namespace dorvask {

namespace {

// Zero runs shorter than this are walked byte by byte; longer ones are found
// through the index, which therefore holds at most one entry per this many
// bytes of block.
constexpr std::int64_t kLongZeroRun = 64;

// Running totals of every other byte are kept at this spacing: a sum reads
// at most this many bytes besides two of them, and they take a sixteenth of
// a byte of memory per byte the block holds.
constexpr std::int64_t kTotalStep = 256;

}  // namespace

void BlockReader::index_long_zero_runs() const {
  indexed_ = true;
  const std::size_t n = held_.size();
  std::size_t i = 0;
  while (i < n) {
    if (held_[i] != 0) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < n && held_[i] == 0) ++i;
    if (static_cast<std::int64_t>(i - begin) >= kLongZeroRun) {
      long_zero_runs_.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(i)});
    }
  }
}

std::int64_t BlockReader::zero_run_end(std::int64_t position) const {
  if (position < 0) return position;
  // Past what is held, the block is zero to its end.
  if (position >= held_size()) return std::max(position, size_);
  const std::int64_t limit = std::min(held_size(), position + kLongZeroRun);
  for (std::int64_t i = position; i < limit; ++i) {
    if (u8(i) != 0) return i;
  }
  if (limit == held_size()) return size_;

  // At least kLongZeroRun zero bytes from `position`: it lies in an indexed run.
  if (!indexed_) index_long_zero_runs();
  const auto after = std::upper_bound(long_zero_runs_.begin(), long_zero_runs_.end(), position,
                                      [](std::int64_t p, const ZeroRun& run) { return p < run.begin; });
  const std::int64_t end = std::prev(after)->end;
  return end == held_size() ? size_ : end;
}

std::uint64_t BlockReader::every_other_total(std::int64_t parity, std::int64_t end) const {
  end = std::clamp<std::int64_t>(end, 0, held_size());
  if (every_other_totals_.empty()) {
    const std::size_t steps = static_cast<std::size_t>(held_size() / kTotalStep) + 1;
    every_other_totals_.assign(2 * steps, 0);
    for (std::size_t k = 1; k < steps; ++k) {
      every_other_totals_[2 * k] = every_other_totals_[2 * k - 2];
      every_other_totals_[2 * k + 1] = every_other_totals_[2 * k - 1];
      for (std::size_t i = (k - 1) * kTotalStep; i < k * kTotalStep; ++i) {
        every_other_totals_[2 * k + i % 2] += held_[i];
      }
    }
  }
  const std::int64_t step = end / kTotalStep;
  std::uint64_t total = every_other_totals_[static_cast<std::size_t>(2 * step + parity)];
  for (std::int64_t i = step * kTotalStep + parity; i < end; i += 2) total += held_[static_cast<std::size_t>(i)];
  return total;
}

std::uint64_t BlockReader::every_other_sum(std::int64_t position, std::int64_t count) const {
  if (count <= 0) return 0;
  const std::int64_t end = position + 2 * count;
  if (count <= kTotalStep) {
    std::uint64_t total = 0;
    // The first position inside the block, of the same parity.
    const std::int64_t first = position >= 0 ? position : position & 1;
    for (std::int64_t i = first; i < std::min(end, held_size()); i += 2) {
      total += held_[static_cast<std::size_t>(i)];
    }
    return total;
  }
  const std::int64_t parity = position & 1;
  return every_other_total(parity, end) - every_other_total(parity, position);
}

}  // namespace dorvask
