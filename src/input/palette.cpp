#include "input/palette.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/limits.hpp"

namespace dorvask {

namespace {

constexpr off_t kPlainSize = kPaletteBytes;
constexpr off_t kPrefixedSize = kPaletteBytes + kPalettePrefixBytes;

struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

// A pipe or a device has no size to ask for: read what it delivers, one
// byte more than the larger layout so that a longer stream is told apart.
Result<Palette> read_streamed(const std::string& path, int fd) {
  std::uint8_t bytes[kPrefixedSize + 1];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != kPlainSize && got != kPrefixedSize) return message::palette_size(path);
  Palette palette{};
  std::copy_n(bytes + (got == kPrefixedSize ? kPalettePrefixBytes : 0), palette.size(), palette.begin());
  return palette;
}

}  // namespace

Result<Palette> load_palette(const std::string& path) {
  // The size decides the layout, so it is learnt before the file is opened.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return message::palette_status(errno);

  const bool regular = S_ISREG(status.st_mode);
  const off_t size = status.st_size;
  if (regular && size != kPlainSize && size != kPrefixedSize) return message::palette_size(path);

  const Descriptor file{::open(path.c_str(), O_RDONLY)};
  if (file.fd < 0) return message::palette_open(path);
  if (!regular) return read_streamed(path, file.fd);

  // A file shortened since the size query is caught by the read below; one
  // that grew is read as the size the query gave.
  if (size == kPrefixedSize) (void)::lseek(file.fd, kPalettePrefixBytes, SEEK_SET);
  Palette palette{};
  const ssize_t got = ::read(file.fd, palette.data(), palette.size());
  if (got != static_cast<ssize_t>(palette.size())) return message::palette_short(path);
  return palette;
}

Result<Palette> scale_palette(const Palette& stored, PaletteBits bits, const std::string& path) {
  const auto above = std::find_if(stored.begin(), stored.end(), [](std::uint8_t v) { return v > kMaxSixBitValue; });
  if (bits == PaletteBits::eight || (bits == PaletteBits::detect && above != stored.end())) return stored;
  if (above != stored.end()) {
    const auto at = above - stored.begin();
    return message::palette_six_bit(path, *above, at / 3);
  }
  Palette scaled{};
  std::transform(stored.begin(), stored.end(), scaled.begin(), six_bit_to_eight);
  return scaled;
}

Result<Palette> load_shown_palette(const std::string& path, PaletteBits bits) {
  Result<Palette> stored = load_palette(path);
  if (!stored.ok()) return stored.error();
  return scale_palette(stored.value(), bits, path);
}

}  // namespace dorvask
