#include "driver/files_form.hpp"

#include <cstdio>
#include <memory>

#include "core/codecs.hpp"
#include "core/frame_names.hpp"
#include "core/limits.hpp"
#include "core/messages.hpp"
#include "driver/common.hpp"
#include "driver/pipeline.hpp"
#include "output/files/atomic_files.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"

namespace dorvask {

namespace {

// Codes whose block is the indices themselves, as long as the frames are.
bool is_stored(std::uint16_t code) {
  // An unknown code finds no codec and counts as not stored, so without a given size read_request
  // takes the rest of the input as its data.
  const Codec* codec = find_codec(code, 1);
  return codec != nullptr && codec->layout == Layout::stored;
}

// What to read: the header, or the raw block the options describe.
Result<ReadRequest> read_request(const FilesRequest& o) {
  ReadRequest request;
  request.max_pixels = o.max_pixels;
  request.given.frames = o.frames.value_or(1);
  request.count_frames = !o.frames;
  request.only_frame = o.frame;
  request.refuse_empty_block = true;
  if (!o.raw_block) {
    request.read_header = true;
    return request;
  }
  ImageDesc& given = request.given;
  given.width = o.raw_block->width;
  given.height = o.raw_block->height;
  given.compression = o.code.value_or(0);
  if (o.size) {
    given.data_size = *o.size;
  } else if (is_stored(given.compression)) {
    // What the layout needs: one frame, or the frames asked for. A raw block
    // has no end of its own to count more frames by.
    const std::uint64_t need = given.frame_pixels() * static_cast<std::uint64_t>(request.given.frames);
    if (need > static_cast<std::uint64_t>(kMaxAddressable)) {
      return message::image_too_large(given.width, given.height, given.frames);
    }
    given.data_size = static_cast<std::uint32_t>(need);
  } else {
    request.rest_of_input = true;
  }
  return request;
}

// The output name holds a conversion such as %03d: it names the frames.
std::optional<NamePattern> output_pattern(const std::string& output) {
  Result<NamePattern> pattern = NamePattern::parse(output, "--pattern");
  if (!pattern.ok()) return std::nullopt;
  return pattern.take();
}

std::unique_ptr<FrameFiles> files_for(const FilesRequest& request, std::int32_t frames,
                                      std::vector<std::string>& names) {
  if (request.output == "-") {
    names.assign(1, "-");
    return std::make_unique<StreamFiles>(platform::kStandardOutput, "standard output");
  }
  names.clear();
  if (std::optional<NamePattern> pattern = output_pattern(request.output)) {
    const std::int64_t start = request.start_number;
    for (std::int32_t k = 0; k < frames; ++k) names.push_back(pattern->name(start + k));
  } else {
    const HyphenNames hyphen(request.output, frames);
    for (std::int32_t k = 0; k < frames; ++k) names.push_back(hyphen.name(k));
  }
  return std::make_unique<AtomicFiles>([&names](std::int32_t k) { return names[static_cast<std::size_t>(k)]; }, false);
}

// A refusal as this form words most of them: about the file named (the
// input, the output, the palette), its name first.
int refuse_about(const std::string& path, const Error& error) {
  RunContext::report_about(path, error);
  return 1;
}

// The palette read, and --palette-out written, before the picture is: false
// (reported) where either fails. A palette that cannot be read names
// itself, and a file that would replace one the run reads is reported
// naming both, as in every other form.
bool palette_ready(RunContext& run, const std::string& input_path) {
  const Result<Palette>& palette = run.palette();
  if (!palette.ok()) {
    const ErrorCode code = palette.error().code;
    if (code == ErrorCode::palette_unreadable || code == ErrorCode::palette_unreadable_default) {
      run.report(palette.error());
    } else {
      refuse_about(run.palette_path(), palette.error());
    }
    return false;
  }
  run.read_input_argument(input_path);
  if (Error error = run.write_palette_out()) {
    if (ReadFiles::refuses(error)) {
      run.report(error);
    } else {
      refuse_about(error.about().empty() ? *run.palette_out() : error.about(), error);
    }
    return false;
  }
  return true;
}

// The frames written to their files, once no name among them is a file the
// run reads; with --verbose, each file named. Returns the exit status.
int write_pictures(const FilesRequest& request, RunContext& run, const DecodedImage& image, const Palette& palette) {
  const std::string& output = request.output;
  const OutputFormat& format = *request.style.format;
  const std::int32_t frames = image.image.frames;
  if (output == "-" && !format.streams_frames && !format.one_file && frames > 1) {
    return refuse_about(output, message::stream_one_frame(frames));
  }
  std::vector<std::string> names;
  const std::unique_ptr<FrameFiles> files = files_for(request, format.one_file ? 1 : frames, names);
  if (output != "-") {
    for (const std::string& name : names) {
      if (Error error = run.reads().check(name)) {
        run.report(error);
        return 1;
      }
    }
  }
  Rendering rendering = request.style.rendering;
  rendering.palette = palette;
  if (Error error = write_image(image, format, rendering, *files)) {
    return refuse_about(error.about().empty() ? output : error.about(), error);
  }
  if (request.verbose && output != "-") {
    for (const std::string& name : names) RunContext::report_about(name, message::files_written());
  }
  return 0;
}

}  // namespace

int run_files_form(const FilesRequest& request, RunContext& run) {
  const std::string& input_path = request.input;
  if (request.output == "-" && platform::is_terminal(platform::kStandardOutput)) {
    return refuse_about(request.output, message::terminal_output());
  }

  Result<ReadRequest> read = read_request(request);
  if (!read.ok()) return refuse_about(input_path, read.error());
  Result<ImageInput> input = ImageInput::open(input_path);
  if (!input.ok()) return refuse_about(input_path, input.error());
  if (request.raw_block && request.raw_block->offset != 0) input.value().skip(request.raw_block->offset);
  if (!palette_ready(run, input_path)) return 1;

  const WarningSink warn = [&](const Error& warning) {
    const bool note = message_kind(warning.code) == MessageKind::note;
    if (request.quiet || (note && !request.verbose)) return;
    RunContext::report_about(input_path, warning);
  };
  Result<DecodedImage> decoded = read_image(input.value(), read.value(), warn);
  if (!decoded.ok()) return refuse_about(input_path, decoded.error());
  const DecodedImage& image = decoded.value();
  if (request.verbose) {
    RunContext::report_about(
        input_path, message::files_frames(image.image.frames,
                                          request.frames ? "--frames" : frame_count_basis_name(image.counted.basis)));
  }
  return write_pictures(request, run, image, run.palette().value());
}

}  // namespace dorvask
