#include "driver/batch.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "core/limits.hpp"
#include "core/messages.hpp"
#include "decode/frame_count.hpp"
#include "driver/convert.hpp"
#include "driver/file_jobs.hpp"
#include "input/image_input.hpp"
#include "input/img_files.hpp"
#include "input/img_header.hpp"
#include "input/palette.hpp"
#include "output/atomic_files.hpp"
#include "output/frame_names.hpp"

namespace dorvask {

namespace {

void report(const Error& error) {
  const std::string text = message_text(error);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// One file of the batch, with the names of its outputs; a folder that
// could not be listed has no names.
struct BatchFile {
  const FoundFile* found;
  std::optional<BatchNames> names;
  std::int32_t frames = 1;
};

// The frames `path` holds as its block shows them; 1 where the file cannot
// be read, which its conversion then reports.
std::int32_t frames_found(const std::string& path) {
  Result<ImageInput> input = ImageInput::open_file(path);
  if (!input.ok()) return 1;
  Result<HeaderBytes> header = input.value().read_header();
  if (!header.ok()) return 1;
  const ImageDesc image = parse_img_header(header.value(), 1);
  if (check_img_header(image)) return 1;
  Result<DataBlock> block = input.value().read_block(image.data_size);
  if (!block.ok()) return 1;
  return count_frames(image, block.value()).frames;
}

// What every file's conversion shares.
struct BatchSetup {
  ReadRequest request;
  const OutputFormat* format;
  Rendering rendering;
  bool make_folders;
  bool quiet;
};

// The files with their output names, in order. Two inputs that would write
// the same name are reported, naming both, and then nothing is returned,
// since the run must not write anything. The same input reached twice
// (named and also found in a folder named) is converted once.
std::optional<std::vector<BatchFile>> plan_outputs(const std::vector<FoundFile>& found, const Options& options,
                                                   const OutputFormat& format) {
  const std::string out_dir = options.out_dir.value_or("");
  std::vector<BatchFile> files;
  // Each output's place -> the input that writes it, as compared and as named.
  std::map<std::string, std::pair<std::string, const FoundFile*>> writers;
  std::set<std::string> failed_folders;
  // Inputs named on the command line may have any name, an output's too.
  std::map<std::string, const FoundFile*> inputs;
  for (const FoundFile& file : found) {
    if (!file.error) inputs.emplace(comparable_path(file.path), &file);
  }
  bool collided = false;
  for (const FoundFile& file : found) {
    const std::string input = comparable_path(file.path);
    if (file.error) {
      if (failed_folders.insert(input).second) files.push_back({&file, std::nullopt});
      continue;
    }
    const std::int32_t frames = options.frames.value_or(0) > 0 ? *options.frames : frames_found(file.path);
    BatchNames names(file.path, file.relative, out_dir, frames, format.extension);
    // The same input reached twice (named, and found in a folder named).
    if (const auto at = writers.find(comparable_path(names.name(0))); at != writers.end() && at->second.first == input) {
      continue;
    }
    // With the same frame count for every input two inputs' names meet
    // exactly when their first names do; counts that differ may meet later.
    bool shared = false;
    for (std::int32_t k = 0; k < frames && !shared; ++k) {
      const std::string output = names.name(k);
      const auto at = writers.find(comparable_path(output));
      if (at == writers.end()) continue;
      Error error = make_error(ErrorCode::batch_collision, at->second.second->path);
      error.text2 = file.path;
      error.text3 = output;
      report(error);
      shared = true;
    }
    if (shared) {
      collided = true;
      continue;
    }
    for (std::int32_t k = 0; k < frames; ++k) writers.try_emplace(comparable_path(names.name(k)), input, &file);
    for (std::int32_t k = 0; k < frames; ++k) {
      const std::string output = names.name(k);
      if (const auto overwritten = inputs.find(comparable_path(output)); overwritten != inputs.end()) {
        Error error = make_error(ErrorCode::batch_overwrites_input, file.path);
        error.text2 = overwritten->second->path;
        report(error);
        collided = true;
        break;
      }
    }
    files.push_back({&file, std::move(names), frames});
  }
  if (collided) return std::nullopt;
  return files;
}

FileOutcome convert_file(const BatchFile& file, const BatchSetup& setup) {
  FileOutcome outcome;
  const std::string& path = file.found->path;
  const auto fail = [&](const Error& error) {
    outcome.err += about_file(path, message_text(error));
    outcome.failed = true;
    return outcome;
  };
  if (!file.names) return fail(file.found->error);
  const WarningSink warn = [&](const Error& warning) {
    if (!setup.quiet) outcome.err += about_file(path, message_text(warning));
  };
  Result<ImageInput> input = ImageInput::open_file(path);
  if (!input.ok()) return fail(input.error());
  const BatchNames& names = *file.names;
  AtomicFiles files([&names](std::int32_t k) { return names.name(k); }, setup.make_folders);
  ReadRequest request = setup.request;
  request.given.frames = file.frames;
  if (Error error = convert_image(input.value(), request, *setup.format, setup.rendering, files, warn)) {
    return fail(error);
  }
  return outcome;
}

}  // namespace

int run_batch(const CommandLine& command) {
  const Options& options = command.options;
  Result<Palette> stored = load_palette(command.palette_path);
  if (!stored.ok()) {
    report(stored.error());
    return 1;
  }
  Result<Palette> palette = scale_palette(stored.value(), options.palette_bits, command.palette_path);
  if (!palette.ok()) {
    report(palette.error());
    return 1;
  }

  BatchSetup setup;
  setup.request.read_header = true;
  setup.request.max_pixels = options.max_pixels.value_or(kDefaultBatchMaxPixels);
  setup.format = &output_format(options.format);
  setup.rendering = rendering_for(options, palette.value());
  const unsigned jobs = options.jobs.value_or(default_jobs());
  // The jobs share the processors: a large PNG frame is compressed on its
  // job's share of them.
  setup.rendering.threads = std::max(1u, setup.rendering.threads / jobs);
  setup.make_folders = options.out_dir.has_value();
  setup.quiet = options.quiet;

  const std::vector<FoundFile> found = find_img_files(command.operands, options.recursive);
  const std::optional<std::vector<BatchFile>> files = plan_outputs(found, options, *setup.format);
  if (!files) return 1;

  // A reader of the messages that goes away must not end the run with its
  // temporary files left behind: the writes fail instead.
  std::signal(SIGPIPE, SIG_IGN);
  const InterruptCleanup cleanup;
  JobsReport report;
  report.progress = !options.quiet;
  report.count_failures = true;
  return run_file_jobs(
      files->size(), jobs, [&](std::size_t i) { return convert_file((*files)[i], setup); }, report);
}

}  // namespace dorvask
