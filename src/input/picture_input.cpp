#include "input/picture_input.hpp"

#include <cerrno>
#include <cstdio>

#include "core/png_format.hpp"
#include "platform/files.hpp"

namespace dorvask {

Result<std::unique_ptr<PictureReader>> open_picture(const std::string& path) {
  std::FILE* file = platform::open_stream_for_reading(path);
  if (file == nullptr) return message::input_open(errno, path);
  // Rows are read a few hundred bytes at a time: a buffer of 64 KiB makes
  // that one system call per 64 KiB rather than per 4 KiB, which a batch
  // write-back of thousands of pictures feels.
  constexpr std::size_t kReadBuffer = std::size_t{1} << 16;
  std::setvbuf(file, nullptr, _IOFBF, kReadBuffer);
  return open_picture_file(file, path);
}

Result<std::unique_ptr<PictureReader>> open_picture_file(std::FILE* file, const std::string& path) {
  FileHandle owned(file);
  std::uint8_t magic[8] = {};
  const std::size_t got = std::fread(magic, 1, 2, file);
  if (std::ferror(file)) return message::picture_read(errno, path);
  if (got == 2 && magic[0] == 'P' && magic[1] >= '5' && magic[1] <= '7') {
    return open_netpbm_picture(owned.release(), path, static_cast<char>(magic[1]));
  }
  const std::size_t rest = std::fread(magic + 2, 1, 6, file);
  if (std::ferror(file)) return message::picture_read(errno, path);
  if (got + rest == 8 && starts_with_png_signature(magic)) {
    // An animation declares itself in the chunks before its image data;
    // either reader starts again at the first chunk.
    const bool animated = animation_frames(file).has_value();
    if (std::fseek(file, 8, SEEK_SET) != 0) return message::picture_read(errno, path);
    return animated ? open_apng_picture(owned.release(), path) : open_png_picture(owned.release(), path);
  }
  return message::picture_format(path);
}

std::uint32_t picture_frame_count(const std::string& path) {
  FileHandle file(platform::open_stream_for_reading(path));
  if (!file) return 1;
  std::uint8_t magic[kPngSignature.size()] = {};
  if (std::fread(magic, 1, sizeof magic, file.get()) != sizeof magic || !starts_with_png_signature(magic)) return 1;
  const std::optional<std::uint32_t> frames = animation_frames(file.get());
  return frames && *frames > 0 ? *frames : 1;
}

}  // namespace dorvask
