#include "driver/batch_write_back.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/frame_names.hpp"
#include "core/json_text.hpp"
#include "core/limits.hpp"
#include "core/messages.hpp"
#include "core/paths.hpp"
#include "driver/common.hpp"
#include "driver/file_jobs.hpp"
#include "driver/pipeline.hpp"
#include "driver/read_pictures.hpp"
#include "driver/report.hpp"
#include "driver/write_back_pipeline.hpp"
#include "input/image_input.hpp"
#include "input/img_files.hpp"
#include "input/palette.hpp"
#include "output/files/file_copy.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/system.hpp"

namespace dorvask {

namespace {

// A temporary file a run that was killed outright left behind: never a
// picture or a file of the game.
bool is_temporary(const std::string& path) {
  const std::string base = base_name(path);
  return base.size() > 1 && base[0] == '.' && base.find(".dorvask-") != std::string::npos;
}

// The two names a picture can be one of its image's by: its name without
// the extension (a single frame's picture, walk.png of walk.img), and for a
// name such as walk-001.png the name before the frame number (walk).
struct PictureKeys {
  std::string single;
  std::optional<std::string> numbered;
};

PictureKeys keys_of(const std::string& relative, const std::string& extension) {
  PictureKeys keys{relative.substr(0, relative.size() - extension.size()), std::nullopt};
  const std::size_t hyphen = keys.single.find_last_of('-');
  if (hyphen != std::string::npos && hyphen > folder_part(keys.single).size()) {
    const std::string stem = keys.single.substr(0, hyphen);
    if (HyphenNames(stem + extension, 2).frame_of(relative)) keys.numbered = stem;
  }
  return keys;
}

// Whether `path` is `folder` or lies in it, as the file system finds the
// folders on the way (links and other spellings included); a part of the
// path that does not exist yet is nothing.
bool lies_within(const std::string& path, const std::string& folder) {
  const std::optional<platform::FileStatus> target = platform::file_status(folder);
  if (!target) return false;
  std::filesystem::path at = platform::filesystem_path(comparable_path(path));
  while (true) {
    if (const std::optional<platform::FileStatus> status = platform::file_status(platform::utf8_name(at));
        status && status->id == target->id) {
      return true;
    }
    // Up to the root ("/", or a drive's "C:\" on Windows), which is its own parent.
    std::filesystem::path parent = at.parent_path();
    if (parent.empty() || parent == at) return false;
    at = std::move(parent);
  }
}

bool same_folder(const std::string& a, const std::string& b) {
  const std::optional<platform::FileStatus> first = platform::file_status(a);
  const std::optional<platform::FileStatus> second = platform::file_status(b);
  return first && second && first->id == second->id;
}

bool is_folder(const std::string& path) {
  const std::optional<platform::FileStatus> status = platform::file_status(path);
  return status && status->type == platform::FileType::folder;
}

enum class Verdict : std::uint8_t { changed, unchanged, no_pictures, failed };

const char* verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::changed:
      return "changed";
    case Verdict::unchanged:
      return "unchanged";
    case Verdict::no_pictures:
      return "no pictures";
    case Verdict::failed:
      return "failed";
  }
  return "failed";
}

// One IMG file under DATA, with the pictures that may be its own.
struct OriginalFile {
  const FoundFile* found;
  std::string key;     // its pictures' name without the frame number and extension, below PICTURES
  std::string output;  // under MOD
  // The pictures whose name is the key's, numbered or not, below PICTURES.
  std::vector<std::string> pictures;
};

// Any other file under DATA, copied as it is.
struct OtherFile {
  const FoundFile* found;
  std::string output;
};

// What every file's job shares.
struct Setup {
  const BatchWriteBackRequest* request;
  MatchRules rules;
  std::string extension;  // the pictures'
  bool one_file = false;  // one picture for all frames
  PictureForm form;
  bool shared_colours = false;  // two palette entries of one colour
  // Below PICTURES -> the picture's path.
  std::map<std::string, std::string> pictures;
  std::string pictures_root;         // the first folder of pictures, to name a missing one
  const ReadFiles* reads = nullptr;  // the run's
  bool in_place = false;             // MOD is DATA
  bool write_unchanged = true;
  bool lists = true;  // the originals without pictures, the pictures without an original
};

struct Repacked {
  Verdict verdict = Verdict::failed;
  std::optional<std::string> written;  // the file written, if any
  std::optional<std::uint16_t> code;   // of a file encoded
  std::vector<Error> errors;
};

// The file a job writes, after the check that it replaces nothing the run
// reads.
Error write_copy(const Setup& setup, const std::string& from, const std::string& to) {
  if (Error error = setup.reads->check(to)) return error;
  return copy_file(from, to, true);
}

// Whether two entries of the palette have the same colour.
bool has_shared_colours(const Palette& palette) {
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint32_t rgb =
        (std::uint32_t{palette[3 * i]} << 16) | (std::uint32_t{palette[3 * i + 1]} << 8) | palette[3 * i + 2];
    if (!colours.insert(rgb).second) return true;
  }
  return false;
}

// Where the indices differ only between entries of the same colour, the
// picture cannot tell them apart (saved as RGB, or with its palette
// re-ordered): the original's index stands. A picture that kept its own
// indices says which it means.
void prefer_original_entries(const Pictures& pictures, const Palette& palette, std::span<const std::uint8_t> original,
                             std::span<std::uint8_t> indices) {
  const auto size = static_cast<std::size_t>(pictures.image.frame_pixels());
  for (std::size_t k = 0; k < pictures.kept.size(); ++k) {
    if (pictures.kept[k]) continue;
    for (std::size_t i = k * size; i < (k + 1) * size && i < indices.size() && i < original.size(); ++i) {
      const std::uint8_t got = indices[i];
      const std::uint8_t had = original[i];
      if (got != had && std::memcmp(&palette[3 * std::size_t{got}], &palette[3 * std::size_t{had}], 3) == 0) {
        indices[i] = had;
      }
    }
  }
}

// --- One original's job -------------------------------------------------------

Repacked failure(Error error) {
  Repacked result;
  result.errors.push_back(std::move(error));
  return result;
}

// The original itself, where nothing of it changes: copied to MOD byte for
// byte, unless this run writes no unchanged files (in place, or
// --changed-only).
Repacked keep_as_is(const OriginalFile& file, const Setup& setup, Verdict verdict) {
  Repacked result;
  result.verdict = verdict;
  if (!setup.write_unchanged) return result;
  if (Error error = write_copy(setup, file.found->path, file.output)) return failure(std::move(error));
  result.written = file.output;
  return result;
}

// The original read and decoded as the batch conversion reads it, its
// frames counted, so that its pictures' names come out the same.
Result<DecodedImage> decode_original(ImageInput& input) {
  ReadRequest reading;
  reading.read_header = true;
  reading.count_frames = true;
  reading.max_pixels = kDefaultBatchMaxPixels;
  return read_image(input, reading, [](const Error&) {});
}

// The pictures the conversion wrote for an original of `frames` frames,
// and no others: one missing or one too many would give the file other
// frames than it has.
Result<std::vector<std::string>> picture_paths(const OriginalFile& file, const Setup& setup, std::int32_t frames) {
  const std::int32_t files = setup.one_file ? 1 : frames;
  const HyphenNames names(file.key + setup.extension, files);
  std::vector<std::string> paths;
  std::set<std::string> expected_names;
  for (std::int32_t k = 0; k < files; ++k) {
    const std::string name = names.name(k);
    const auto found = setup.pictures.find(name);
    if (found == setup.pictures.end()) {
      return message::write_back_picture_missing(frames, setup.pictures_root + name, k);
    }
    paths.push_back(found->second);
    expected_names.insert(name);
  }
  for (const std::string& name : file.pictures) {
    if (expected_names.count(name) == 0) return message::write_back_picture_extra(frames, setup.pictures.at(name));
  }
  return paths;
}

// The pictures read as indices of the palette, held to the original's size
// and frame count. Each picture with colours the palette lacks is an error
// of its own, so that one run names them all; none: they all matched.
std::vector<Error> read_matched(const std::vector<std::string>& paths, const std::string& original_path,
                                const DecodedImage& original, const Setup& setup, Pictures& pictures) {
  const ImageDesc& image = original.image;
  ColourMatcher matcher(setup.rules);
  const std::optional<Expected> expected =
      Expected{original_path, image.width, image.height, image.frames, original.indices.held};
  if (Error error = read_pictures(paths, image.frames, setup.form, matcher, expected, pictures)) return {error};
  std::vector<Error> errors;
  for (const auto& [picture, missing] : pictures.missing) {
    errors.push_back(message::write_back_colours_missing(picture, static_cast<std::int64_t>(missing.pixels), missing.x,
                                                         missing.y, missing.colour[0], missing.colour[1],
                                                         missing.colour[2]));
  }
  return errors;
}

// Whether the pictures hold the original's indices, once an index that
// differs only for another entry of the same colour is the original's again
// (in `pictures` too, for the file written).
bool holds_original(const Indices& original, const Setup& setup, Pictures& pictures) {
  const std::span<const std::uint8_t> had =
      original.held.subspan(0, std::min<std::size_t>(original.held.size(), pictures.indices.size()));
  if (setup.shared_colours) prefer_original_entries(pictures, setup.rules.palette, had, pictures.indices);
  return had.size() == pictures.indices.size() && std::equal(had.begin(), had.end(), pictures.indices.begin());
}

// With --verbose, what was written, and with --nearest how many pixels of
// each picture took another colour.
void add_written_lines(const std::string& output, const EncodedBlock& block, const Pictures& pictures,
                       const std::vector<std::string>& paths, const BatchWriteBackRequest& request,
                       std::vector<Error>& lines) {
  lines.push_back(message::encode_written(output, block.code, static_cast<std::int64_t>(block.bytes.size())));
  if (!request.rules.nearest) return;
  for (std::size_t k = 0; k < pictures.moved.size(); ++k) {
    lines.push_back(message::encode_nearest_moved(paths[k], static_cast<std::int64_t>(pictures.moved[k])));
  }
}

// A file whose pictures changed, written like the original: its code
// (unless --encode gives one), lead bytes, size and frame count, checked as
// the one-file write-back checks its own.
Repacked write_changed(const OriginalFile& file, const Setup& setup, const ImageDesc& image, const Pictures& pictures,
                       const std::vector<std::string>& paths) {
  const BatchWriteBackRequest& request = *setup.request;
  const std::optional<std::uint16_t> code =
      request.code_given ? request.code : std::optional<std::uint16_t>(image.compression);
  if (code) {
    if (Error error = check_encoding(*code, image.frames, Container::img_file)) return failure(std::move(error));
  }
  Result<EncodedBlock> block = encode_checked(image, pictures.indices, Container::img_file, code);
  if (!block.ok()) return failure(block.error());
  if (Error error = setup.reads->check(file.output)) return failure(std::move(error));
  if (Error error = write_encoded(file.output, image, block.value(), image.lead_bytes, false, true)) {
    return failure(std::move(error));
  }
  Repacked result;
  result.verdict = Verdict::changed;
  result.written = file.output;
  result.code = block.value().code;
  if (request.verbose) add_written_lines(file.output, block.value(), pictures, paths, request, result.errors);
  return result;
}

// One original and its pictures: copied as it is where they hold its own
// indices (or where it has none), written again where they differ.
Repacked repack(const OriginalFile& file, const Setup& setup) {
  if (file.found->error) return failure(file.found->error);
  if (file.pictures.empty()) return keep_as_is(file, setup, Verdict::no_pictures);
  const std::string& path = file.found->path;
  Result<ImageInput> input = ImageInput::open_file(path);
  if (!input.ok()) return failure(input.error());
  Result<DecodedImage> decoded = decode_original(input.value());
  if (!decoded.ok()) return failure(decoded.error());
  const Result<std::vector<std::string>> paths = picture_paths(file, setup, decoded.value().image.frames);
  if (!paths.ok()) return failure(paths.error());
  Pictures pictures;
  if (std::vector<Error> errors = read_matched(paths.value(), path, decoded.value(), setup, pictures);
      !errors.empty()) {
    Repacked result;
    result.errors = std::move(errors);
    return result;
  }
  if (holds_original(decoded.value().indices, setup, pictures)) return keep_as_is(file, setup, Verdict::unchanged);
  return write_changed(file, setup, decoded.value().image, pictures, paths.value());
}

// The outcome as the run prints it: errors and lists on standard error,
// each line naming the file, or one JSON object on standard output.
FileOutcome outcome_of(const OriginalFile& file, const Setup& setup, const Repacked& result) {
  FileOutcome outcome;
  const std::string& path = file.found->path;
  outcome.failed = result.verdict == Verdict::failed;
  if (setup.request->json) {
    JsonObject object = json_path(path);
    object.add_text("verdict", verdict_name(result.verdict));
    if (result.written) object.add_text("output", *result.written);
    if (result.code) object.add_text("code", hex_code(*result.code));
    if (outcome.failed) {
      std::string text;
      for (const Error& error : result.errors) {
        if (!text.empty()) text.push_back('\n');
        text.append(message_text_unended(error));
      }
      object.add_text("error", text);
    }
    outcome.out = object.line();
    return outcome;
  }
  for (const Error& error : result.errors) outcome.err += about_file(path, message_text(error));
  if (result.verdict == Verdict::no_pictures && setup.lists) {
    const char* what = setup.in_place ? "left as it is" : setup.write_unchanged ? "copied as it is" : "not written";
    outcome.err += about_file(path, message_text(message::write_back_no_pictures(setup.pictures_root, what)));
  }
  outcome.stop = outcome.failed && !result.errors.empty() && leaves_no_room(result.errors.back());
  return outcome;
}

// Any other file of DATA, copied to MOD as it is.
FileOutcome copy_other(const OtherFile& other, const Setup& setup) {
  FileOutcome outcome;
  if (Error error = write_copy(setup, other.found->path, other.output)) {
    outcome.failed = true;
    outcome.err = about_file(other.found->path, message_text(error));
    outcome.stop = leaves_no_room(error);
  }
  return outcome;
}

// --- The run's steps ------------------------------------------------------------

// DATA must be a folder, and MOD no folder below it (nor DATA itself
// without --in-place): the game's own files are written only where the
// user says so, and never where a later run would take them for more of
// the game's.
Error check_folders(const BatchWriteBackRequest& request, const std::string& mod, bool in_place) {
  const std::string& data = request.data;
  if (!is_folder(data)) return message::write_back_like_folder(data);
  if (lies_within(mod, data) && !(in_place && request.in_place)) return message::write_back_mod_in_data(mod, data);
  return {};
}

Setup setup_of(const BatchWriteBackRequest& request, const Palette& palette, bool in_place) {
  Setup setup;
  setup.request = &request;
  setup.rules = request.rules;
  setup.rules.palette = palette;
  setup.rules.count_missing = !request.rules.nearest;
  setup.shared_colours = has_shared_colours(setup.rules.palette);
  const OutputFormat& format = *request.format;
  setup.extension = format.extension;
  setup.one_file = format.one_file;
  setup.form = request.form;
  setup.in_place = in_place;
  setup.write_unchanged = !in_place && !request.changed_only;
  setup.lists = !request.quiet;
  return setup;
}

// The pictures into `setup.pictures`, by their path below the folder named
// (a file named is its base name there), as the batch conversion wrote
// them; their places, comparable, into `places`, so that no copy of DATA
// takes one along. Two pictures of one name are an error: which one is
// meant cannot be told.
Error find_pictures(const BatchWriteBackRequest& request, Setup& setup, std::set<std::string>& places) {
  for (const std::string& operand : request.pictures) {
    std::vector<FoundFile> found;
    if (is_folder(operand)) {
      found = find_tree(operand);
      if (setup.pictures_root.empty()) setup.pictures_root = as_folder(operand);
    } else {
      found.push_back({operand, base_name(operand), {}});
    }
    for (const FoundFile& file : found) {
      if (file.error) return file.error;
      if (!file.relative.ends_with(setup.extension) || is_temporary(file.path)) continue;
      const auto [at, added] = setup.pictures.emplace(file.relative, file.path);
      if (!added && comparable_path(at->second) != comparable_path(file.path)) {
        return message::write_back_pictures_twice(at->second, file.path, file.relative);
      }
      places.insert(comparable_path(file.path));
    }
  }
  return {};
}

// DATA's tree as the jobs take it: the originals, and the other files
// (pictures kept among them left out).
struct DataFiles {
  std::vector<OriginalFile> originals;
  std::vector<OtherFile> others;
};

DataFiles sort_tree(const std::vector<FoundFile>& tree, const std::string& mod, const Setup& setup,
                    const std::set<std::string>& picture_places) {
  DataFiles files;
  const std::string mod_folder = as_folder(mod);
  for (const FoundFile& file : tree) {
    if (is_temporary(file.path)) continue;
    const std::string output = mod_folder + file.relative;
    if (!file.error && !has_img_extension(base_name(file.path))) {
      if (picture_places.count(comparable_path(file.path)) == 0) files.others.push_back({&file, output});
      continue;
    }
    const std::string single = BatchNames(file.relative, file.relative, "", 1, setup.extension).output();
    files.originals.push_back({&file, single.substr(0, single.size() - setup.extension.size()), output, {}});
  }
  return files;
}

// Each picture to the original whose pictures it may be; a numbered name
// that is another original's single picture stays that one's. Returns the
// pictures no original claims.
std::vector<std::string> claim_pictures(const Setup& setup, std::vector<OriginalFile>& originals) {
  std::map<std::string, OriginalFile*> by_key;
  for (OriginalFile& original : originals) {
    if (!original.found->error) by_key.emplace(original.key, &original);
  }
  std::vector<std::string> unclaimed;
  for (const auto& [relative, path] : setup.pictures) {
    const PictureKeys keys = keys_of(relative, setup.extension);
    bool claimed = false;
    if (const auto single = by_key.find(keys.single); single != by_key.end()) {
      single->second->pictures.push_back(relative);
      claimed = true;
    }
    if (keys.numbered && !claimed) {
      if (const auto numbered = by_key.find(*keys.numbered); numbered != by_key.end()) {
        numbered->second->pictures.push_back(relative);
        claimed = true;
      }
    }
    if (!claimed) unclaimed.push_back(path);
  }
  return unclaimed;
}

// No output replaces a file the run reads: a picture, the palette, or
// (writing elsewhere) a file of DATA under another name. The other files
// are dropped where none is written.
void note_reads(RunContext& run, Setup& setup, DataFiles& files) {
  for (const auto& [relative, path] : setup.pictures) run.read_input(path);
  if (!setup.in_place && setup.write_unchanged) {
    for (const OtherFile& other : files.others) run.read_original_file(other.found->path);
  }
  if (!setup.in_place) {
    for (const OriginalFile& original : files.originals) run.read_original_file(original.found->path);
  }
  setup.reads = &run.reads();
  if (!setup.write_unchanged) files.others.clear();
}

// The pictures no original claims: a JSON object each, or a line each
// unless --quiet.
void list_unclaimed(const std::vector<std::string>& unclaimed, const Setup& setup) {
  for (const std::string& picture : unclaimed) {
    if (setup.request->json) {
      const std::string line = json_path(picture).add_text("verdict", "no original").line();
      put_text(stdout, line);
    } else if (setup.lists) {
      const std::string line = about_file(picture, message_text(message::write_back_no_original(setup.request->data)));
      put_text(stderr, line);
    }
  }
}

// The closing line: the files written again, those kept as they were
// (with or without pictures), and the failures, a failed copy of another
// file among them.
Error summary_of(const std::vector<Repacked>& results, std::int64_t copies_failed) {
  std::int64_t counts[4] = {};
  for (const Repacked& result : results) ++counts[static_cast<int>(result.verdict)];
  const std::int64_t failed = counts[static_cast<int>(Verdict::failed)] + copies_failed;
  return message::write_back_summary(
      counts[static_cast<int>(Verdict::changed)],
      counts[static_cast<int>(Verdict::unchanged)] + counts[static_cast<int>(Verdict::no_pictures)], failed);
}

}  // namespace

int run_batch_write_back(const BatchWriteBackRequest& request, RunContext& run) {
  const Result<Palette>& palette = run.palette();
  if (!palette.ok()) {
    run.report(palette.error());
    return 1;
  }
  const std::string mod = request.out_dir.value_or(request.data);
  const bool in_place = same_folder(mod, request.data);
  if (Error error = check_folders(request, mod, in_place)) {
    run.report(error);
    return 1;
  }
  Setup setup = setup_of(request, palette.value(), in_place);
  std::set<std::string> picture_places;
  if (Error error = find_pictures(request, setup, picture_places)) {
    run.report(error);
    return 1;
  }
  const std::vector<FoundFile> tree = find_tree(request.data);  // the files' entries point into it
  DataFiles files = sort_tree(tree, mod, setup, picture_places);
  const std::vector<std::string> unclaimed = claim_pictures(setup, files.originals);
  note_reads(run, setup, files);

  // Readers of the messages that go away leave no temporary file behind;
  // an interrupt removes them (the run's), and a file replaced is the old
  // or the new.
  platform::ignore_broken_pipe_signal();
  std::vector<Repacked> results(files.originals.size());
  std::atomic<std::int64_t> copies_failed{0};
  JobsReport jobs_report;
  jobs_report.progress = !request.quiet;
  const int status_code = run_file_jobs(
      files.originals.size() + files.others.size(), request.jobs.value_or(default_jobs()),
      [&](std::size_t i) -> FileOutcome {
        if (i < files.originals.size()) {
          results[i] = repack(files.originals[i], setup);
          return outcome_of(files.originals[i], setup, results[i]);
        }
        FileOutcome outcome = copy_other(files.others[i - files.originals.size()], setup);
        if (outcome.failed) ++copies_failed;
        return outcome;
      },
      jobs_report);

  list_unclaimed(unclaimed, setup);
  std::fflush(stdout);
  run.report(summary_of(results, copies_failed.load()));
  return status_code;
}

}  // namespace dorvask
