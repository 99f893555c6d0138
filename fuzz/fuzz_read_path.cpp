// The whole path the executable runs on one input, with the frames kept in
// memory: the seven arguments' request, the skip to an offset, the optional
// IMG header, the data block, the dispatch and its decoder, and the real
// frame loop with the PPM writer. An input is
//
//   frame count (i16), width (u16), height (u16), compression (u16),
//   size (u32), then the input file's bytes
//
// little-endian: the command line's numeric arguments, and the file. A
// compression argument of 1 reads the header from the file; a negative frame
// count starts reading at that offset. Errors are expected outcomes; their
// message must be complete lines, and every frame file written must hold
// exactly width x height pixels.
#include <string>
#include <vector>

#include "core/bytes.hpp"
#include "core/messages.hpp"
#include "driver/seven_arguments.hpp"
#include "fixtures.hpp"
#include "fuzz_support.hpp"
#include "output/files/frame_files.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

namespace {

// Every frame kept in memory, to be looked at once the run is over.
class MemoryFiles final : public FrameFiles {
 public:
  Result<ByteSink*> open(std::int32_t) override {
    files_.emplace_back();
    return static_cast<ByteSink*>(&files_.back());
  }
  Error close(std::int32_t, Error written) override { return written; }
  const std::vector<MemorySink>& files() const { return files_; }

 private:
  std::vector<MemorySink> files_;
};

std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return load_le16(bytes.subspan(at, 2).data());
}

// Whether the run would allocate or write more than a fuzz run should spend.
bool too_costly(const ReadRequest& request, std::span<const std::uint8_t> file, std::uint64_t start) {
  std::int64_t width = request.given.width;
  std::int64_t height = request.given.height;
  if (request.read_header) {
    if (start > file.size() || file.size() - start < kImgHeaderSize) return false;  // no header: fails
    width = u16_at(file, start + 4);
    height = u16_at(file, start + 6);
  }
  const std::int64_t product = width * height * request.given.frames;
  // Products past the signed 32-bit range are refused before any allocation.
  return product > kMaxOutput && product <= kMaxAddressable;
}

// The pixel bytes a PPM file's header announces plus the header's own
// length, or 0 for a file that does not start with the converter's header.
std::size_t announced_size(const std::vector<std::uint8_t>& bytes) {
  std::size_t at = 0;
  const auto expect = [&](char c) { return at < bytes.size() && bytes[at++] == c; };
  const auto number = [&] {
    std::size_t value = 0;
    const std::size_t start = at;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') value = value * 10 + (bytes[at++] - '0');
    return at > start ? value : SIZE_MAX;
  };
  if (!expect('P') || !expect('6') || !expect('\n')) return 0;
  const std::size_t width = number();
  if (width == SIZE_MAX || !expect(' ')) return 0;
  const std::size_t height = number();
  if (height == SIZE_MAX || !expect('\n') || !expect('2') || !expect('5') || !expect('5') || !expect('\n')) return 0;
  return at + 3 * width * height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FieldReader fields(data, size);
  SevenArguments arguments;
  arguments.frame_count = static_cast<std::int16_t>(fields.u16());
  arguments.width = fields.u16();
  arguments.height = fields.u16();
  arguments.compression = fields.u16();
  arguments.data_size = fields.u32();
  arguments.read_header = arguments.compression == 1;
  const std::span<const std::uint8_t> file = fields.rest();

  const LegacyRead read = legacy_read(arguments, std::nullopt);
  if (too_costly(read.request, file, read.offset)) return -1;
  // Too many frames to number: refused before any output, not worth a run.
  if (read.request.given.frames > kMaxNumberedFiles) return -1;

  ImageInput input(memory_file(file), true);
  input.skip(read.offset);

  static const Palette palette = encode::distinct_palette();
  Rendering rendering;
  rendering.palette = palette;
  MemoryFiles files;
  std::string warnings;
  const Error error = convert_image(input, read.request, output_format(Format::ppm), rendering, files,
                                    [&](const Error& warning) { warnings += message_text(warning); });
  check(warnings.empty() || complete_lines(warnings), "a warning is not a complete line");
  if (error) {
    check(complete_lines(message_text(error)), "an error's message is not a complete line");
    return 0;
  }
  // Every frame file is exactly the header and width x height pixels.
  check(files.files().size() == static_cast<std::size_t>(read.request.given.frames), "not one file per frame");
  for (const MemorySink& frame : files.files()) {
    check(announced_size(frame.bytes()) == frame.bytes().size(), "a frame file does not hold width x height pixels");
  }
  return 0;
}
