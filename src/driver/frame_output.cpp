#include "driver/frame_output.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace dorvask {

namespace {

// Each chunk of RGB bytes goes to the file in one write; a megabyte keeps the
// number of system calls low without an image-sized buffer.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
// "P6\n65535 65535\n255\n" and then some.
constexpr std::size_t kMaxHeaderBytes = 32;
// Past this many files the first number character would leave the 8-bit range.
constexpr std::int32_t kMaxNumberedFiles = 2080;

// Each entry holds the three palette bytes in its low bytes, so one 4-byte
// store per pixel writes them; the next pixel overwrites the fourth byte.
using PaletteLut = std::array<std::uint32_t, 256>;

PaletteLut make_lut(const Palette& palette) {
  PaletteLut lut{};
  for (std::size_t i = 0; i < lut.size(); ++i) {
    lut[i] = std::uint32_t{palette[3 * i]} | (std::uint32_t{palette[3 * i + 1]} << 8) |
             (std::uint32_t{palette[3 * i + 2]} << 16);
  }
  return lut;
}

void store_le32(std::uint8_t* at, std::uint32_t value) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  std::memcpy(at, bytes, 4);
}

// Writes PPM frames through one chunk buffer: the header and the first
// pixels share the first write, and every later write is a full chunk but
// the last.
class FrameWriter {
 public:
  // The chunk is no larger than one frame needs, so small frames cost no
  // megabyte of fresh memory.
  FrameWriter(const Palette& palette, std::size_t pixels_per_frame)
      : lut_(make_lut(palette)),
        chunk_bytes_(std::min(kChunkBytes, kMaxHeaderBytes + 3 * pixels_per_frame)),
        chunk_(std::make_unique_for_overwrite<std::uint8_t[]>(chunk_bytes_ + 1)) {}

  bool write(std::FILE* file, const ImageState& state, std::span<const std::uint8_t> indices, std::size_t zero_tail) {
    const int header = std::snprintf(reinterpret_cast<char*>(chunk_.get()), chunk_bytes_ + 1, "P6\n%d %d\n%d\n",
                                     static_cast<int>(state.width), static_cast<int>(state.height), 255);
    if (header < 0 || static_cast<std::size_t>(header) > chunk_bytes_) return false;
    used_ = static_cast<std::size_t>(header);
    // The zero tail follows the indices as pixels of index 0.
    const std::size_t total = indices.size() + zero_tail;
    std::size_t done = 0;
    while (true) {
      const std::size_t n = std::min(total - done, room());
      const std::size_t from_indices = done < indices.size() ? std::min(n, indices.size() - done) : 0;
      expand(indices.subspan(std::min(done, indices.size()), from_indices));
      expand_index_zero(n - from_indices);
      done += n;
      if (done == total) return flush(file);
      if (!flush(file)) return false;
    }
  }

 private:
  // Pixels that still fit in the chunk.
  std::size_t room() const {
    if (used_ + 3 > chunk_bytes_) return 0;
    return (chunk_bytes_ - used_) / 3;
  }

  void expand(std::span<const std::uint8_t> indices) {
    std::uint8_t* at = chunk_.get() + used_;
    for (const std::uint8_t index : indices) {
      store_le32(at, lut_[index]);
      at += 3;
    }
    used_ += 3 * indices.size();
  }

  void expand_index_zero(std::size_t count) {
    std::uint8_t* at = chunk_.get() + used_;
    const std::uint32_t rgb = lut_[0];
    for (std::size_t i = 0; i < count; ++i) {
      store_le32(at, rgb);
      at += 3;
    }
    used_ += 3 * count;
  }

  bool flush(std::FILE* file) {
    const bool written = std::fwrite(chunk_.get(), 1, used_, file) == used_;
    used_ = 0;
    return written;
  }

  PaletteLut lut_;
  std::size_t chunk_bytes_;
  std::unique_ptr<std::uint8_t[]> chunk_;  // one spare byte for the last 4-byte store
  std::size_t used_ = 0;
};

void number_output_name(std::string& name, std::int32_t frames_written) {
  if (name.size() < 2) return;
  const std::div_t digits = std::div(frames_written, 10);
  name[name.size() - 1] = static_cast<char>(static_cast<unsigned char>('0' + digits.rem));
  name[name.size() - 2] = static_cast<char>(static_cast<unsigned char>('0' + digits.quot));
}

void check_output_name(const std::string& name, std::int32_t files) {
  if (files > 1 && name.size() < 2) {
    fail(format_message("Output name %s is too short to number %d frames.\n", name.c_str(), static_cast<int>(files)));
  }
  if (files > kMaxNumberedFiles) {
    fail(format_message("Too many frames (%d) to number in output name %s.\n", static_cast<int>(files), name.c_str()));
  }
}

}  // namespace

std::int32_t output_frame_count(const ImageState& state) { return state.frame_count == 0 ? 1 : state.frame_count; }

bool write_ppm_frame(std::FILE* file, const ImageState& state, const Palette& palette,
                     std::span<const std::uint8_t> indices, std::size_t zero_tail) {
  return FrameWriter(palette, indices.size() + zero_tail).write(file, state, indices, zero_tail);
}

void write_frames(const ImageState& state, const Palette& palette, std::string& output_name) {
  const std::int32_t files = output_frame_count(state);
  check_output_name(output_name, files);

  const std::size_t per_frame = static_cast<std::size_t>(std::max(state.pixel_count / files, 0));
  const std::span<const std::uint8_t> buffer(state.data_buffer);
  FrameWriter writer(palette, per_frame);
  std::size_t cursor = 0;
  for (std::int32_t frames_written = 0; frames_written < files;) {
    std::FILE* file = std::fopen(output_name.c_str(), "wb");
    if (file == nullptr) {
      fail(system_error_line("dorvask") + format_message("Can't open %s for output.\n", output_name.c_str()));
    }
    // The chunks are already as large as writes should be; a stream buffer
    // would only split each of them around its own few kilobytes.
    std::setvbuf(file, nullptr, _IONBF, 0);
    // A stored block may be shorter than the pixels it is said to hold.
    const std::size_t available = cursor < buffer.size() ? std::min(per_frame, buffer.size() - cursor) : 0;
    bool written =
        writer.write(file, state, buffer.subspan(std::min(cursor, buffer.size()), available), per_frame - available);
    written = (std::fclose(file) == 0) && written;
    if (!written) fail(system_error_line("dorvask") + format_message("Can't write %s.\n", output_name.c_str()));
    cursor += per_frame;

    ++frames_written;
    number_output_name(output_name, frames_written);
  }
}

}  // namespace dorvask
