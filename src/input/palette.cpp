#include "input/palette.hpp"

#include <algorithm>
#include <cerrno>

#include "core/limits.hpp"
#include "platform/files.hpp"

namespace dorvask {

namespace {

constexpr std::uint64_t kPlainSize = kPaletteBytes;
constexpr std::uint64_t kPrefixedSize = kPaletteBytes + kPalettePrefixBytes;

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) (void)platform::close_file(fd);
  }
};

// A pipe or a device has no size to ask for: read what it delivers, one
// byte more than the larger layout so that a longer stream is told apart.
Result<Palette> read_streamed(const std::string& path, int fd) {
  std::uint8_t bytes[kPrefixedSize + 1];
  int error = 0;
  const std::size_t got = platform::read_fully(fd, bytes, sizeof bytes, error);
  if (got != kPlainSize && got != kPrefixedSize) return message::palette_size(path);
  Palette palette{};
  std::copy_n(bytes + (got == kPrefixedSize ? kPalettePrefixBytes : 0), palette.size(), palette.begin());
  return palette;
}

}  // namespace

Result<Palette> load_palette(const std::string& path) {
  // The size decides the layout, so it is learnt before the file is opened.
  const std::optional<platform::FileStatus> status = platform::file_status(path);
  if (!status) return message::palette_status(errno);

  const bool regular = status->type == platform::FileType::regular;
  const std::uint64_t size = status->size;
  if (regular && size != kPlainSize && size != kPrefixedSize) return message::palette_size(path);

  const Descriptor file{platform::open_for_reading(path)};
  if (file.fd < 0) {
    // The seven-argument form's text names no reason; the other forms give it.
    Error error = message::palette_open(path);
    error.system_error = errno;
    return error;
  }
  if (!regular) return read_streamed(path, file.fd);

  // A file shortened since the size query is caught by the read below; one
  // that grew is read as the size the query gave.
  if (size == kPrefixedSize) (void)platform::seek_to(file.fd, kPalettePrefixBytes);
  Palette palette{};
  int error = 0;
  if (platform::read_fully(file.fd, palette.data(), palette.size(), error) != palette.size()) {
    return message::palette_short(path);
  }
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
