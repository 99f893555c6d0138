#include "driver/batch.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "container/img_file.hpp"
#include "core/frame_names.hpp"
#include "core/limits.hpp"
#include "core/messages.hpp"
#include "core/paths.hpp"
#include "decode/frame_count.hpp"
#include "driver/common.hpp"
#include "driver/file_jobs.hpp"
#include "driver/pipeline.hpp"
#include "input/image_input.hpp"
#include "input/img_files.hpp"
#include "input/palette.hpp"
#include "output/files/atomic_files.hpp"
#include "output/gallery.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"

namespace dorvask {

namespace {

// One file of the batch, with the names of its outputs; a folder that
// could not be listed has no names.
struct BatchFile {
  explicit BatchFile(const FoundFile* file) : found(file) {}

  const FoundFile* found;
  std::optional<BatchNames> names;
  std::int32_t frames = 1;
  std::optional<FrameCountBasis> unclear_count;  // 1 frame only for want of a count
  std::int32_t too_many_counted = 0;             // a count from the block above kMaxCountedFrames
  // The names do not depend on the count: the conversion counts the frames
  // as it reads the block.
  bool count_when_converted = false;
  // The file as the count read it, kept for its conversion.
  std::optional<ImgFile> read;
};

// The frames the file holds as its block shows them; 1 where the file
// cannot be read or its block holds no byte, which its conversion then
// reports. A count above kMaxCountedFrames is refused when the file is
// converted, unless `one_frame` of them is kept. What was read is kept in
// `file.read` for the conversion.
void count_frames_of(BatchFile& file, bool one_frame) {
  Result<ImgFile> read = read_img_file(file.found->path, ImgReading{});
  FrameCount found;
  if (read.ok()) {
    if (!read.value().block.held().empty()) found = read.value().counted;
    file.read = read.take();
  }
  file.frames = found.frames;
  if (unclear(found.basis)) file.unclear_count = found.basis;
  if (found.frames > kMaxCountedFrames && !one_frame) {
    file.too_many_counted = found.frames;
    file.frames = 1;
    file.read.reset();
  }
}

// What every file's conversion shares.
struct BatchSetup {
  ReadRequest request;
  const OutputFormat* format;
  Rendering rendering;
  bool make_folders;
  bool quiet;
  // With --gallery: the folder the page stands in, with its slash, which
  // every output's name starts with.
  std::optional<std::string> gallery_top;
  bool verbose;  // each compressed file's size note, and each unclear frame count in place of their count
  bool update;   // convert only where an output is missing or older than its input
};

// The place of the gallery's page, for a batch that writes one.
std::string gallery_path(const std::string& top) { return top + "index.html"; }

// Each output's place -> the input that writes it, as compared and as named.
using Writers = std::map<std::string, std::pair<std::string, const FoundFile*>>;
// The inputs named on the command line, as compared: they may have any
// name, an output's too.
using NamedInputs = std::map<std::string, const FoundFile*>;

// The frames a file's names are made for: --frames, else the block's count,
// made now where the names depend on it and at the conversion where they
// do not.
void choose_frame_count(BatchFile& planned, const BatchRequest& request, bool one_name) {
  if (request.frames.value_or(0) > 0) {
    planned.frames = *request.frames;
  } else if (one_name) {
    planned.count_when_converted = true;
  } else {
    count_frames_of(planned, request.frame.has_value());
  }
}

// Whether an output of `file` is one an input planned before writes; the
// first such is reported, naming both. With the same frame count for every
// input two inputs' names meet exactly when their first names do; counts
// that differ may meet later.
bool meets_earlier(const BatchNames& names, std::int32_t frames, const FoundFile& file, const Writers& writers,
                   const RunContext& run) {
  for (std::int32_t k = 0; k < frames; ++k) {
    const std::string output = names.name(k);
    const auto at = writers.find(comparable_path(output));
    if (at == writers.end()) continue;
    run.report(message::batch_collision(at->second.second->path, file.path, output));
    return true;
  }
  return false;
}

// Whether an output of `file` would replace an input named or any file the
// run reads; the first such is reported.
bool replaces_read(const BatchNames& names, std::int32_t frames, const FoundFile& file, const NamedInputs& inputs,
                   const RunContext& run) {
  for (std::int32_t k = 0; k < frames; ++k) {
    const std::string output = names.name(k);
    if (const auto overwritten = inputs.find(comparable_path(output)); overwritten != inputs.end()) {
      run.report(message::batch_overwrites_input(file.path, overwritten->second->path));
      return true;
    }
    if (Error error = run.reads().check(output)) {
      if (error.code == ErrorCode::output_is_input) error = message::batch_overwrites_input(file.path, error.text(1));
      run.report(error);
      return true;
    }
  }
  return false;
}

// The block the count read stays kept for the conversion while all the
// blocks kept stay within kBatchKeptBlockBytes (`kept`); beyond, the
// conversion reads it again.
void keep_within_bound(BatchFile& planned, std::uint64_t& kept) {
  if (!planned.read) return;
  const std::size_t bytes = planned.read->block.held().size();
  if (kept + bytes > kBatchKeptBlockBytes) {
    planned.read.reset();
  } else {
    kept += bytes;
  }
}

// An input named on the command line, or any file the run reads, may stand
// where the gallery's page goes.
Error gallery_replaces_read(const std::string& gallery_top, const NamedInputs& inputs, const ReadFiles& reads) {
  const std::string page = gallery_path(gallery_top);
  if (const auto overwritten = inputs.find(comparable_path(page)); overwritten != inputs.end()) {
    return message::batch_overwrites_input("--gallery", overwritten->second->path);
  }
  Error error = reads.check(page);
  if (error && error.code == ErrorCode::output_is_input) {
    return message::batch_overwrites_input("--gallery", error.text(1));
  }
  return error;
}

// The files with their output names, in order. Two inputs that would write
// the same name are reported, naming both, and then nothing is returned,
// since the run must not write anything. The same input reached twice
// (named and also found in a folder named) is converted once. No output
// may be one of the files the run reads.
std::optional<std::vector<BatchFile>> plan_outputs(const std::vector<FoundFile>& found, const BatchRequest& request,
                                                   const OutputFormat& format,
                                                   const std::optional<std::string>& gallery_top,
                                                   const RunContext& run) {
  const std::string out_dir = request.out_dir.value_or("");
  std::vector<BatchFile> files;
  Writers writers;
  std::set<std::string> failed_folders;
  NamedInputs inputs;
  for (const FoundFile& file : found) {
    if (!file.error) inputs.emplace(comparable_path(file.path), &file);
  }
  bool collided = false;
  std::uint64_t kept = 0;  // the bytes of the blocks kept for the conversion
  for (const FoundFile& file : found) {
    const std::string input = comparable_path(file.path);
    if (file.error) {
      if (failed_folders.insert(input).second) files.emplace_back(&file);
      continue;
    }
    // An animation or a sheet is one file for all frames, named as a
    // single frame's file is, and so is the one frame --frame picks.
    const bool one_name = format.one_file || request.frame;
    BatchFile planned(&file);
    choose_frame_count(planned, request, one_name);
    const std::int32_t frames = one_name ? 1 : planned.frames;
    BatchNames names(file.path, file.relative, out_dir, frames, format.extension);
    // The same input reached twice (named, and found in a folder named).
    if (const auto at = writers.find(comparable_path(names.name(0)));
        at != writers.end() && at->second.first == input) {
      continue;
    }
    if (meets_earlier(names, frames, file, writers, run)) {
      collided = true;
      continue;
    }
    for (std::int32_t k = 0; k < frames; ++k) writers.try_emplace(comparable_path(names.name(k)), input, &file);
    if (replaces_read(names, frames, file, inputs, run)) collided = true;
    keep_within_bound(planned, kept);
    planned.names = std::move(names);
    files.push_back(std::move(planned));
  }
  if (gallery_top) {
    if (Error error = gallery_replaces_read(*gallery_top, inputs, run.reads())) {
      run.report(error);
      collided = true;
    }
  }
  if (collided) return std::nullopt;
  return files;
}

// Whether every output the file would write exists and is no older than the
// file, as cp -u judges a copy: then --update leaves the file alone.
bool up_to_date(const std::string& input, const BatchNames& names, std::int32_t outputs) {
  const std::optional<platform::FileStatus> source = platform::file_status(input);
  if (!source || !source->modified_ns) return false;
  for (std::int32_t k = 0; k < outputs; ++k) {
    const std::optional<platform::FileStatus> output = platform::file_status(names.name(k));
    if (!output || !output->modified_ns || *output->modified_ns < *source->modified_ns) return false;
  }
  return true;
}

// The gallery's row of a file: its image as read, the names written, and
// the first one's picture size.
void fill_entry(GalleryEntry& entry, const ImageDesc& image, const std::vector<std::string>& written,
                const std::string& top, const PictureSize& size) {
  if (written.empty()) return;
  entry.picture = written.front().substr(top.size());
  entry.files = static_cast<std::int32_t>(written.size());
  entry.width = image.width;
  entry.height = image.height;
  entry.picture_width = size.width;
  entry.picture_height = size.height;
  entry.code = hex_code(image.compression);
  entry.family = family_name(image);
  entry.frames = image.frames;
  entry.size_warning = size_warning(image).has_value();
}

// The warnings of one file's conversion, into `outcome`: those every file
// may have are counted after the batch, unless each is asked for.
WarningSink warnings_into(FileOutcome& outcome, const BatchFile& file, const BatchSetup& setup) {
  return [&outcome, &file, &setup](const Error& warning) {
    if (setup.quiet) return;
    if (!setup.verbose && message_kind(warning.code) == MessageKind::note) return;
    // The unclear count says as much of a stored block with a part frame.
    if (warning.code == ErrorCode::stored_partial_frame && file.unclear_count) return;
    if (!setup.verbose && warning.code == ErrorCode::frame_count_unclear) {
      outcome.frame_count_unclear_counted = true;
      return;
    }
    outcome.err += about_file(file.found->path, message_text(warning, Names::quoted));
  };
}

// A file --update leaves as it is, in the gallery all the same: its image
// from its header (the one the count read, else read now from `input`),
// and the pictures an earlier run wrote, the first of which says its size.
Error show_kept(const BatchFile& file, const BatchSetup& setup, std::optional<ImageInput>& input, std::int32_t outputs,
                GalleryEntry& entry) {
  ImageDesc image;
  if (file.read) {
    image = file.read->image;
  } else {
    Result<HeaderBytes> header = input->read_header();
    if (!header.ok()) return header.error();
    image = parse_img_header(header.value(), 1);
  }
  image.frames = setup.request.only_frame ? 1 : file.frames;
  std::vector<std::string> kept;
  for (std::int32_t k = 0; k < outputs; ++k) kept.push_back(file.names->name(k));
  fill_entry(entry, image, kept, *setup.gallery_top, png_size(kept.front()).value_or(PictureSize{}));
  return {};
}

// One file converted; `entry`, where given, is filled in for the gallery.
FileOutcome convert_file(BatchFile& file, const BatchSetup& setup, GalleryEntry* entry) {
  FileOutcome outcome;
  const std::string& path = file.found->path;
  if (entry != nullptr) entry->input = path;
  const auto fail = [&](const Error& error) {
    outcome.err += about_file(path, message_text(error, Names::quoted));
    outcome.failed = true;
    if (entry != nullptr) entry->error = message_text_unended(error);
    outcome.stop = leaves_no_room(error);
    return outcome;
  };
  if (!file.names) return fail(file.found->error);
  const WarningSink warn = warnings_into(outcome, file, setup);
  if (file.count_when_converted) count_frames_of(file, setup.request.only_frame.has_value());
  // A file the count read is not opened again.
  std::optional<ImageInput> input;
  if (!file.read) {
    Result<ImageInput> opened = ImageInput::open_file(path);
    if (!opened.ok()) return fail(opened.error());
    input.emplace(opened.take());
  }
  if (file.too_many_counted != 0)
    return fail(message::too_many_counted_frames(file.too_many_counted, kMaxCountedFrames));
  const BatchNames& names = *file.names;
  const std::int32_t outputs = setup.format->one_file || setup.request.only_frame ? 1 : file.frames;
  if (setup.update && up_to_date(path, names, outputs)) {
    if (entry != nullptr) {
      if (Error error = show_kept(file, setup, input, outputs, *entry)) return fail(error);
    }
    return outcome;
  }
  if (file.unclear_count) warn(message::frame_count_unclear(frame_count_basis_name(*file.unclear_count)));
  // The names the conversion writes, whichever way its format lays out the
  // frames: the gallery shows the first and counts them all.
  std::vector<std::string> written;
  AtomicFiles files(
      [&names, &written](std::int32_t k) {
        written.push_back(names.name(k));
        return written.back();
      },
      setup.make_folders);
  ReadRequest request = setup.request;
  request.given.frames = file.frames;
  Result<DecodedImage> decoded =
      file.read ? decode_read(std::move(*file.read), request, warn) : read_image(*input, request, warn);
  file.read.reset();
  if (!decoded.ok()) return fail(decoded.error());
  PictureSize size;
  if (Error error = write_image(decoded.value(), *setup.format, setup.rendering, files, &size)) return fail(error);
  if (entry != nullptr) fill_entry(*entry, decoded.value().image, written, *setup.gallery_top, size);
  return outcome;
}

}  // namespace

int run_batch(const BatchRequest& request, RunContext& run) {
  const Result<Palette>& palette = run.palette();
  if (!palette.ok()) {
    run.report(palette.error());
    return 1;
  }
  // A reader of the messages that goes away must not end the run with its
  // temporary files left behind: the writes fail instead.
  platform::ignore_broken_pipe_signal();
  const std::vector<FoundFile> found = find_img_files(request.operands, request.recursive);
  // Every file the run reads, under any name, link or hard link, and the
  // palette file it writes first: no output replaces one of them.
  for (const FoundFile& file : found) {
    if (!file.error) run.read_input(file.path);
  }
  if (const Error error = run.write_palette_out()) {
    run.report(error);
    return 1;
  }

  BatchSetup setup;
  setup.request.read_header = true;
  setup.request.max_pixels = request.max_pixels.value_or(kDefaultBatchMaxPixels);
  setup.request.refuse_empty_block = true;
  setup.format = request.style.format;
  setup.rendering = request.style.rendering;
  setup.rendering.palette = palette.value();
  const unsigned jobs = request.jobs.value_or(default_jobs());
  // The jobs share the processors: a large PNG frame is compressed on its
  // job's share of them.
  setup.rendering.threads = std::max(1u, setup.rendering.threads / jobs);
  setup.rendering.batch = true;
  setup.make_folders = request.out_dir.has_value();
  setup.quiet = request.quiet;
  if (request.gallery) {
    // The command line takes --gallery only with --out-dir.
    setup.gallery_top = as_folder(*request.out_dir);
  }
  setup.verbose = request.verbose;
  setup.update = request.update;
  setup.request.only_frame = request.frame;

  std::optional<std::vector<BatchFile>> files = plan_outputs(found, request, *setup.format, setup.gallery_top, run);
  if (!files) return 1;

  JobsReport report;
  report.progress = !request.quiet;
  report.count_failures = true;
  // Each job fills its own file's row, so the page is the same for any
  // number of jobs.
  std::vector<GalleryEntry> entries(setup.gallery_top ? files->size() : 0);
  const int status = run_file_jobs(
      files->size(), jobs,
      [&](std::size_t i) { return convert_file((*files)[i], setup, entries.empty() ? nullptr : &entries[i]); }, report);
  if (!setup.gallery_top) return status;
  if (Error error = write_gallery(gallery_path(*setup.gallery_top), entries)) {
    run.report(error);
    return 1;
  }
  return status;
}

}  // namespace dorvask
