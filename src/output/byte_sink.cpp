/*
 * Writes a whole span to a descriptor, going on after partial writes and interrupted calls until
 * nothing is left or an error is kept.
 */
#include "output/byte_sink.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace dorvask {

bool FdSink::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), SSIZE_MAX));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of zero sets no errno, so EIO stands in for it.
      error_ = n < 0 ? errno : EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace dorvask
