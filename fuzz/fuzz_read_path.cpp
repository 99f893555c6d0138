// The whole read path the executable runs on one input: the optional IMG
// header, the data block, the dispatch and its decoder, and the frame
// output. An input is
//
//   frame count (i16), width (u16), height (u16), compression (u16),
//   size (u32), then the input file's bytes
//
// little-endian: the command line's numeric arguments, and the file. A
// compression argument of 1 reads the header from the file; a negative frame
// count starts reading at that offset. Fatal conditions are expected
// outcomes; their message must be a complete line.
#include <string>

#include "decode/dispatch.hpp"
#include "driver/frame_output.hpp"
#include "fuzz_support.hpp"
#include "input/img_reader.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

namespace {

// The raw block is allocated at the size the command line gives.
constexpr std::uint32_t kMaxRawSize = 1u << 20;

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

Palette distinct_palette() {
  Palette palette{};
  for (std::size_t i = 0; i < 256; ++i) {
    palette[3 * i] = static_cast<std::uint8_t>(i);
    palette[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    palette[3 * i + 2] = static_cast<std::uint8_t>(37 * i);
  }
  return palette;
}

std::FILE* null_output() {
  static std::FILE* const file = std::fopen("/dev/null", "wb");
  if (file == nullptr) broken("cannot open /dev/null");
  return file;
}

std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Whether the run would allocate or write more than a fuzz run should spend.
bool too_costly(const ImageState& args, bool read_header, std::span<const std::uint8_t> file, std::size_t start) {
  if (!read_header && args.data_size > kMaxRawSize && args.data_size <= 0x7FFFFFFFu) return true;
  std::int64_t width = args.width;
  std::int64_t height = args.height;
  if (read_header) {
    if (start > file.size() || file.size() - start < kImgHeaderSize) return false;  // no header: fails
    width = u16_at(file, start + 4);
    height = u16_at(file, start + 6);
  }
  const std::int64_t product = width * height * args.frame_count;
  // Products past the signed 32-bit range are refused before any allocation.
  return product > kMaxOutput && product <= 0x7FFFFFFF;
}

// The driver's frame loop, writing every frame to /dev/null.
void write_all_frames(const ImageState& state, const Palette& palette) {
  const std::int32_t files = output_frame_count(state);
  const std::size_t per_frame = static_cast<std::size_t>(std::max(state.pixel_count / files, 0));
  const std::span<const std::uint8_t> buffer(state.data_buffer);
  std::size_t cursor = 0;
  for (std::int32_t frame = 0; frame < files; ++frame) {
    const std::size_t available = cursor < buffer.size() ? std::min(per_frame, buffer.size() - cursor) : 0;
    check(write_ppm_frame(null_output(), state, palette, buffer.subspan(std::min(cursor, buffer.size()), available),
                          per_frame - available),
          "writing a frame to /dev/null failed");
    cursor += per_frame;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FieldReader fields(data, size);
  ImageState state;
  state.frame_count = static_cast<std::int16_t>(fields.u16());
  state.width = fields.u16();
  state.height = fields.u16();
  state.compression = fields.u16();
  state.data_size = fields.u32();
  const bool read_header = state.compression == 1;
  const ExactBuffer file(fields.rest());

  std::size_t start = 0;
  if (state.frame_count < 0) {
    start = static_cast<std::size_t>(-std::int64_t{state.frame_count});
    state.frame_count = 1;
  }
  if (too_costly(state, read_header, file.span(), start)) return -1;
  // Too many frames to number: refused before any output, not worth a run.
  if (output_frame_count(state) > 2080) return -1;

  // A memory stream cannot be positioned past its end, where a file can;
  // there every read comes up empty, as from an empty file.
  const bool past_end = start > file.span().size();
  File input(file.span().empty() || past_end
                 ? std::fopen("/dev/null", "rb")
                 : fmemopen(const_cast<std::uint8_t*>(file.span().data()), file.span().size(), "rb"));
  if (!input) broken("cannot open the input stream");
  if (!past_end) check(std::fseek(input.get(), static_cast<long>(start), SEEK_SET) == 0, "seek failed");
  state.input = input.get();

  static const Palette palette = distinct_palette();
  try {
    read_image(state, read_header);
    check(state.data_buffer.size() == state.data_size ||
              state.data_buffer.size() == static_cast<std::size_t>(state.pixel_count),
          "data buffer is neither the block nor the decoded image");
    write_all_frames(state, palette);
  } catch (const Fatal& fatal) {
    check(!fatal.message.empty() && fatal.message.back() == '\n', "fatal message is not a complete line");
  }
  return 0;
}
