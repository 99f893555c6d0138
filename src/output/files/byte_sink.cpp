/*
 * Writes finished bytes straight to a descriptor, and produced bytes in place or piece by piece
 * through a scratch buffer.
 */
#include "output/files/byte_sink.hpp"

#include <algorithm>

#include "platform/files.hpp"

namespace dorvask {

bool ByteSink::write_produced(std::uint64_t size, const Producer& produce, std::span<std::uint8_t> scratch, unsigned) {
  if (scratch.empty()) return size == 0;
  for (std::uint64_t done = 0; done < size;) {
    // A size of 10 with a scratch of 4 gives pieces of 4, 4 and 2.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, scratch.size()));
    produce(scratch.data(), done, done + n);
    if (!write(scratch.first(n))) return false;
    done += n;
  }
  return true;
}

bool FdSink::write(std::span<const std::uint8_t> bytes) { return platform::write_fully(fd_, bytes, error_); }

bool FdSink::write_produced(std::uint64_t size, const Producer& produce, std::span<std::uint8_t> scratch,
                            unsigned threads) {
  // When the fill returns false, everything is produced again from byte 0.
  return platform::fill_in_place(fd_, size, produce, threads) ||
         ByteSink::write_produced(size, produce, scratch, threads);
}

}  // namespace dorvask
