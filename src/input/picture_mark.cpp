#include "input/picture_mark.hpp"

#include <string_view>

#include "core/png_format.hpp"
#include "platform/files.hpp"

namespace dorvask {

std::optional<PictureFormat> picture_mark(std::span<const std::uint8_t> bytes) {
  static_assert(kPngSignature.size() <= kPictureMarkBytes);
  if (starts_with_png_signature(bytes)) return PictureFormat::png;
  // P1 to P7, plain or binary: a netpbm reader's own test.
  if (bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
      std::string_view(" \t\r\n").find(static_cast<char>(bytes[2])) != std::string_view::npos) {
    return PictureFormat::netpbm;
  }
  return std::nullopt;
}

std::optional<PictureFormat> file_picture_mark(const std::string& path) {
  // A pipe or a device would lose the bytes read here, or never deliver.
  const std::optional<platform::FileStatus> status = platform::file_status(path);
  if (!status || status->type != platform::FileType::regular) return std::nullopt;
  const int fd = platform::open_for_reading(path, true);
  if (fd < 0) return std::nullopt;
  std::uint8_t start[kPictureMarkBytes] = {};
  int error = 0;
  const std::size_t got = platform::read_fully(fd, start, sizeof start, error);
  (void)platform::close_file(fd);
  return picture_mark(std::span<const std::uint8_t>(start, got));
}

const char* picture_format_name(PictureFormat format) { return format == PictureFormat::png ? "PNG" : "netpbm"; }

}  // namespace dorvask
