#include "decode/bounded.hpp"

#include <algorithm>
#include <cstring>

namespace dorvask {

namespace {

// Zero runs shorter than this are walked byte by byte; longer ones are found
// through the index, which therefore holds at most one entry per this many
// bytes of block.
constexpr std::int64_t kLongZeroRun = 64;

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

void OutputWriter::fill(std::uint8_t value, std::size_t count) {
  const std::size_t n = std::min(count, room());
  std::memset(out_.data() + cursor_, value, n);
  cursor_ += n;
}

void OutputWriter::copy(const BlockReader& block, std::int64_t position, std::int64_t count) {
  if (count <= 0) return;
  const std::int64_t end = position + count;
  // Before the block, inside what it holds, after that.
  const std::int64_t inside_begin = std::clamp<std::int64_t>(position, 0, block.held_size());
  const std::int64_t inside_end = std::clamp<std::int64_t>(end, 0, block.held_size());
  if (inside_end <= inside_begin) {
    fill(0, static_cast<std::size_t>(count));
    return;
  }
  fill(0, static_cast<std::size_t>(inside_begin - position));
  const std::size_t n = std::min(static_cast<std::size_t>(inside_end - inside_begin), room());
  if (n != 0)
    std::memcpy(out_.data() + cursor_, block.held_bytes(inside_begin, static_cast<std::int64_t>(n)).data(), n);
  cursor_ += n;
  fill(0, static_cast<std::size_t>(end - inside_end));
}

void OutputWriter::repeat_earlier(std::size_t begin, std::size_t count) {
  const std::size_t n = std::min(count, room());
  // The source ends at or before the cursor, so the ranges never overlap.
  if (n != 0) std::memcpy(out_.data() + cursor_, out_.data() + begin, n);
  cursor_ += n;
}

}  // namespace dorvask
