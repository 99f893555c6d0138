#include "driver/info.hpp"

#include <cstdio>
#include <set>

#include "container/img_file.hpp"
#include "core/json_text.hpp"
#include "core/messages.hpp"
#include "decode/dispatch.hpp"
#include "driver/common.hpp"
#include "driver/file_jobs.hpp"
#include "input/image_input.hpp"
#include "input/img_files.hpp"
#include "input/picture_mark.hpp"

namespace dorvask {

namespace {

// What the header and the file say; the family as the dispatch would pick
// it for the run's frame count.
struct Facts {
  ImageDesc image;
  const char* family;
  std::uint64_t after_header;
  FrameCount found;  // what the block shows, whatever the run's frame count
  // A picture, whatever its name, is no IMG file, and has no other facts.
  std::optional<PictureFormat> picture;
};

// With `frames_auto` the family is picked by the frames the block shows.
Result<Facts> read_facts(const std::string& path, std::int32_t frames, bool frames_auto) {
  Result<ImageInput> input = ImageInput::open_file(path);
  if (!input.ok()) return input.error();
  ImgReading how;
  how.frames = frames;
  how.tell_pictures = true;
  how.refuse_zero_side = false;  // the verdict tells it
  Result<ImgFile> file = read_img(input.value(), how);
  if (!file.ok()) return file.error();
  Facts facts;
  facts.picture = file.value().picture;
  if (facts.picture) return facts;
  facts.image = file.value().image;
  facts.found = file.value().counted;
  if (!frames_auto) facts.image.frames = frames;
  facts.family = family_name(facts.image);
  facts.after_header = file.value().block.held().size() + input.value().count_rest();
  return facts;
}

// --- The frames found and the lead bytes, after the header's facts ---------

std::string lead_hex(const ImageDesc& image) {
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", image.lead_bytes[0], image.lead_bytes[1], image.lead_bytes[2],
                image.lead_bytes[3]);
  return text;
}

void add_frames(JsonObject& object, const Facts& f) {
  object.add_number("frames", f.found.frames)
      .add_text("frames_basis", frame_count_basis_name(f.found.basis))
      .add_text("lead_bytes", lead_hex(f.image));
}

// The line's own newline stays last.
std::string with_frames(std::string line, const Facts& f) {
  const Error frames = message::info_frames(f.found.frames, frame_count_basis_name(f.found.basis), lead_hex(f.image));
  const bool newline = !line.empty() && line.back() == '\n';
  if (newline) line.pop_back();
  line += message_text(frames);
  if (newline) line.push_back('\n');
  return line;
}

// ---------------------------------------------------------------------------

// ---- The verdict -----------------------------------------------------------
// Whether the header can be an IMG header at all, then whether the file
// holds its whole block. A file that is no IMG file fails the run, as one
// that cannot be read does; a short block is converted, its missing bytes
// as index 0, and only reported.
struct FileVerdict {
  Error text;          // what ends the text line
  const char* name;    // the JSON "verdict"
  const char* reason;  // the JSON "reason" of "not_img"; none otherwise
  bool fails;
};

FileVerdict verdict_of(const Facts& f) {
  if (check_img_header(f.image)) return {message::info_zero_side(), "not_img", "zero_width_or_height", true};
  if (find_dispatch(f.image) == nullptr) {
    return {message::info_unsupported_code(), "not_img", "unsupported_code", true};
  }
  if (f.after_header < f.image.data_size) {
    return {message::info_short_block(static_cast<std::int64_t>(f.after_header), f.image.data_size), "short_block",
            nullptr, false};
  }
  return {message::info_ok(), "ok", nullptr, false};
}

void add_verdict(JsonObject& object, const FileVerdict& verdict) {
  object.add_text("verdict", verdict.name);
  if (verdict.reason != nullptr) object.add_text("reason", verdict.reason);
}

// The line of facts, ended by the verdict.
std::string with_verdict(std::string line, const FileVerdict& verdict) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line + message_text(verdict.text);
}
// ---------------------------------------------------------------------------

FileOutcome json_outcome(const std::string& path, const Result<Facts>& facts) {
  FileOutcome outcome;
  JsonObject object = json_path(path);
  if (!facts.ok()) {
    outcome.out = object.add_text("error", message_text_unended(facts.error())).line();
    outcome.failed = true;
    return outcome;
  }
  const Facts& f = facts.value();
  if (f.picture) {
    outcome.out = object.add_text("verdict", "not_img")
                      .add_text("reason", "picture")
                      .add_text("picture", f.picture == PictureFormat::png ? "png" : "netpbm")
                      .line();
    outcome.failed = true;
    return outcome;
  }
  object.add_number("width", f.image.width)
      .add_number("height", f.image.height)
      .add_text("compression", hex_code(f.image.compression))
      .add_text("family", f.family)
      .add_number("data_size", f.image.data_size)
      .add_number("bytes_after_header", static_cast<std::int64_t>(f.after_header))
      .add_flag("size_warning", size_warning(f.image).has_value());
  // The fields in the manual page's order: the verdict right after the
  // header's facts, as before the frames were counted, and the frames'
  // fields after it, so that no field has moved since it was first given.
  const FileVerdict verdict = verdict_of(f);
  add_verdict(object, verdict);
  add_frames(object, f);
  outcome.out = object.line();
  outcome.failed = verdict.fails;
  return outcome;
}

FileOutcome text_outcome(const std::string& path, const Result<Facts>& facts) {
  FileOutcome outcome;
  if (!facts.ok()) {
    outcome.err = about_file(path, message_text(facts.error(), Names::quoted));
    outcome.failed = true;
    return outcome;
  }
  const Facts& f = facts.value();
  if (f.picture) {
    outcome.out = message_text(message::info_picture(path, picture_format_name(*f.picture)));
    outcome.failed = true;
    return outcome;
  }
  const auto line = size_warning(f.image) ? message::info_line_warn : message::info_line;
  const Error values = line(path, f.image.width, f.image.height, f.image.compression, f.family, f.image.data_size,
                            static_cast<std::int64_t>(f.after_header));
  const FileVerdict verdict = verdict_of(f);
  outcome.out = with_verdict(with_frames(message_text(values, Names::quoted), f), verdict);
  outcome.failed = verdict.fails;
  return outcome;
}

}  // namespace

Result<std::string> info_json(const std::string& path) {
  // As a run without --frames reads it.
  const Result<Facts> facts = read_facts(path, 1, true);
  if (!facts.ok()) return facts.error();
  std::string line = json_outcome(path, facts).out;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

int run_info(const InfoRequest& request) {
  const std::int32_t frames = request.frames.value_or(1);
  // Each file once, however often it is named or found.
  std::vector<FoundFile> files;
  std::set<std::string> seen;
  for (FoundFile& file : find_img_files(request.operands, request.recursive)) {
    if (seen.insert(comparable_path(file.path)).second) files.push_back(std::move(file));
  }
  JobsReport report;
  report.count_failures = !request.json;
  return run_file_jobs(
      files.size(), request.jobs.value_or(default_jobs()),
      [&](std::size_t i) {
        const FoundFile& file = files[i];
        const Result<Facts> facts =
            file.error ? Result<Facts>(file.error) : read_facts(file.path, frames, !request.frames);
        return request.json ? json_outcome(file.path, facts) : text_outcome(file.path, facts);
      },
      report);
}

}  // namespace dorvask
