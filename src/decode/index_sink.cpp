#include "decode/index_sink.hpp"

#include <algorithm>
#include <cstring>

namespace dorvask {

void IndexSink::fill(std::uint8_t value, std::size_t count) {
  const std::size_t n = fitting(count);
  std::memset(out_.data() + cursor_, value, n);
  cursor_ += n;
}

void IndexSink::copy(const BlockReader& block, std::int64_t position, std::int64_t count) {
  if (count <= 0) return;
  const std::int64_t end = position + count;
  if (position >= 0 && end <= block.held_size()) {
    // The common case, wholly inside what the block holds.
    const std::size_t n = fitting(static_cast<std::size_t>(count));
    if (n != 0) std::memcpy(out_.data() + cursor_, block.held_bytes(position, static_cast<std::int64_t>(n)).data(), n);
    cursor_ += n;
    return;
  }
  block.has(position, count);  // notes bytes outside the block
  // Before the block, inside what it holds, after that.
  const std::int64_t inside_begin = std::clamp<std::int64_t>(position, 0, block.held_size());
  const std::int64_t inside_end = std::clamp<std::int64_t>(end, 0, block.held_size());
  if (inside_end <= inside_begin) {
    fill(0, static_cast<std::size_t>(count));
    return;
  }
  fill(0, static_cast<std::size_t>(inside_begin - position));
  const std::size_t n = fitting(static_cast<std::size_t>(inside_end - inside_begin));
  if (n != 0)
    std::memcpy(out_.data() + cursor_, block.held_bytes(inside_begin, static_cast<std::int64_t>(n)).data(), n);
  cursor_ += n;
  fill(0, static_cast<std::size_t>(end - inside_end));
}

void IndexSink::repeat_earlier(std::size_t begin, std::size_t count) {
  const std::size_t n = fitting(count);
  // The source ends at or before the cursor, so the ranges never overlap.
  if (n != 0) std::memcpy(out_.data() + cursor_, out_.data() + begin, n);
  cursor_ += n;
}

}  // namespace dorvask
