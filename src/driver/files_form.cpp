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

}  // namespace

int run_files_form(const FilesRequest& request, RunContext& run) {
  const std::string& input_path = request.input;
  const std::string& output = request.output;
  const auto fail = [](const std::string& path, const Error& error) {
    RunContext::report_about(path, error);
    return 1;
  };
  if (output == "-" && platform::is_terminal(platform::kStandardOutput))
    return fail(output, message::terminal_output());

  Result<ReadRequest> read = read_request(request);
  if (!read.ok()) return fail(input_path, read.error());
  Result<ImageInput> input = ImageInput::open(input_path);
  if (!input.ok()) return fail(input_path, input.error());
  if (request.raw_block && request.raw_block->offset != 0) input.value().skip(request.raw_block->offset);

  // No output replaces a file the run reads; the refusal names both, as in
  // every other form.
  const auto refuse = [&run](const Error& error) {
    run.report(error);
    return 1;
  };
  const Result<Palette>& palette = run.palette();
  if (!palette.ok()) {
    // A palette that cannot be read names itself.
    const ErrorCode code = palette.error().code;
    if (code == ErrorCode::palette_unreadable || code == ErrorCode::palette_unreadable_default) {
      return refuse(palette.error());
    }
    return fail(run.palette_path(), palette.error());
  }
  run.read_input_argument(input_path);
  if (Error error = run.write_palette_out()) {
    if (ReadFiles::refuses(error)) return refuse(error);
    return fail(error.about().empty() ? *run.palette_out() : error.about(), error);
  }

  const WarningSink warn = [&](const Error& warning) {
    const bool note = message_kind(warning.code) == MessageKind::note;
    if (request.quiet || (note && !request.verbose)) return;
    RunContext::report_about(input_path, warning);
  };
  Result<DecodedImage> decoded = read_image(input.value(), read.value(), warn);
  if (!decoded.ok()) return fail(input_path, decoded.error());
  const DecodedImage& image = decoded.value();
  const std::int32_t frames = image.image.frames;
  if (request.verbose) {
    RunContext::report_about(
        input_path,
        message::files_frames(frames, request.frames ? "--frames" : frame_count_basis_name(image.counted.basis)));
  }

  const OutputFormat& format = *request.style.format;
  if (output == "-" && !format.streams_frames && !format.one_file && frames > 1) {
    return fail(output, message::stream_one_frame(frames));
  }
  std::vector<std::string> names;
  const std::unique_ptr<FrameFiles> files = files_for(request, format.one_file ? 1 : frames, names);
  if (output != "-") {
    for (const std::string& name : names) {
      if (Error error = run.reads().check(name)) return refuse(error);
    }
  }
  Rendering rendering = request.style.rendering;
  rendering.palette = palette.value();
  if (Error error = write_image(image, format, rendering, *files)) {
    return fail(error.about().empty() ? output : error.about(), error);
  }
  if (request.verbose && output != "-") {
    for (const std::string& name : names) RunContext::report_about(name, message::files_written());
  }
  return 0;
}

}  // namespace dorvask
