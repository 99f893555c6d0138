#include "driver/write_back.hpp"

#include <algorithm>
#include <climits>
#include <iterator>
#include <new>
#include <string_view>

#include "container/img_file.hpp"
#include "core/frame_names.hpp"
#include "core/paths.hpp"
#include "driver/common.hpp"
#include "driver/file_jobs.hpp"
#include "driver/read_pictures.hpp"
#include "driver/write_back_pipeline.hpp"
#include "encode/colour_match.hpp"
#include "encode/encode.hpp"
#include "input/palette.hpp"
#include "input/picture_input.hpp"
#include "input/picture_mark.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace dorvask {

namespace {

// The first name after a missing frame's number that the pattern gives and
// that exists: the frames of a pattern have no gap.
std::optional<std::string> name_after_gap(const NamePattern& pattern, std::int64_t missing) {
  std::optional<std::int64_t> later;
  if (const std::optional<std::string> folder = pattern.folder()) {
    (void)platform::list_folder(*folder, [&](const platform::FolderEntry& entry) {
      const std::optional<std::int64_t> number = pattern.number_of(*folder + entry.name());
      if (number && *number > missing && (!later || *number < *later)) later = number;
    });
  } else {
    // Numbers in a folder's name: the next few are looked for.
    constexpr std::int64_t kLookAhead = 100;
    for (std::int64_t number = missing + 1; number <= missing + kLookAhead && !later; ++number) {
      if (platform::file_status(pattern.name(number))) later = number;
    }
  }
  if (!later) return std::nullopt;
  return pattern.name(*later);
}

// A word as a POSIX shell reads it back.
std::string shell_word(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_./%+=:,@-").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted.append("'\\''");
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

// The command line as given, with its operands in the order `operands`
// gives them, as a POSIX shell reads it back.
std::string command_with(const WriteBackRequest& request, const std::vector<std::string>& operands) {
  std::string line = "dorvask";
  const auto add = [&line](const std::string& word) {
    line.push_back(' ');
    line.append(shell_word(word));
  };
  for (const std::string& word : request.option_words) add(word);
  for (const std::string& operand : operands) add(operand);
  return line;
}

// The operands in the order a write-back with the output named last, or
// named nowhere, most likely meant; none when they look as meant. An IMG
// file among the inputs is the output, when the output named is none; a
// picture named as the output is an input, before any input that is no
// picture, else after a new output named after it.
std::optional<std::vector<std::string>> operands_meant(const std::vector<std::string>& operands) {
  const std::string& output = operands.front();
  const bool output_img = img_like_header(output).has_value();
  const bool output_picture = file_picture_mark(output).has_value();
  std::optional<std::size_t> img_input;
  std::optional<std::size_t> other_input;  // neither a picture nor an IMG file
  for (std::size_t i = 1; i < operands.size(); ++i) {
    if (file_picture_mark(operands[i])) continue;
    if (!img_input && img_like_header(operands[i])) img_input = i;
    if (!other_input && platform::file_status(operands[i])) other_input = i;
  }
  std::optional<std::size_t> meant = img_input && !output_img ? img_input : std::nullopt;
  if (!meant && output_picture && other_input && !img_input) meant = other_input;
  std::vector<std::string> order;
  if (meant) {
    order.push_back(operands[*meant]);
    for (std::size_t i = 0; i < operands.size(); ++i) {
      if (i != *meant) order.push_back(operands[i]);
    }
    return order;
  }
  if (!output_picture) return std::nullopt;
  // Every operand is a picture: the output was left out.
  order.push_back(less_extension(output) + ".img");
  order.insert(order.end(), operands.begin(), operands.end());
  return order;
}

// Whether the write-back may replace what stands under the output's name
// without --force (container/img_file.hpp). A picture under the output's
// name, or an IMG file among the inputs, is the slip of naming the output
// last: the refusal gives the command meant.
Error check_output(const WriteBackRequest& request, Container container) {
  const std::string& output = request.operands.front();
  if (!request.pattern) {
    if (const std::optional<std::vector<std::string>> meant = operands_meant(request.operands)) {
      return message::encode_output_comes_first(output, command_with(request, *meant));
    }
  }
  return check_replaceable(output, container == Container::raw_block);
}

Error write_file(const WriteBackRequest& request, const ImageDesc& image, const EncodedBlock& block,
                 const std::array<std::uint8_t, 4>& lead_bytes) {
  return write_encoded(request.operands.front(), image, block, lead_bytes, request.raw, false);
}

// The command line that converts the file written back into pictures like
// the first input (PNG keeps the indices; PPM for netpbm inputs), in the form
// INPUT OUTPUT, named after the output with "-back" so that they stand
// beside the inputs and replace none of them: several frames are numbered
// as that form numbers them.
std::string convert_back(const WriteBackRequest& request, const std::string& palette_path, const ImageDesc& image,
                         const EncodedBlock& block, const Pictures& pictures) {
  const WriteBackRequest& o = request;
  const std::string& output = request.operands.front();
  const bool png = pictures.first_format == PictureFormat::png;
  const std::string name = less_extension(output) + (png ? "-back.png" : "-back.ppm");

  std::vector<std::string> words = {"dorvask"};
  if (png && o.rules.transparent) words.push_back("--transparent=" + std::to_string(*o.rules.transparent));
  if (o.palette_bits == PaletteBits::six) words.emplace_back("--palette-bits=6");
  if (o.palette_bits == PaletteBits::detect) words.emplace_back("--palette-bits=auto");
  // In the form the pictures came in.
  if (pictures.animation) words.emplace_back("--format=apng");
  if (o.form.sheet) words.push_back(o.form.columns ? "--sheet=" + std::to_string(*o.form.columns) : "--sheet");
  if (o.gap_given) words.push_back("--gap=" + std::to_string(o.form.gap));
  if (o.form.scale > 1) words.push_back("--scale=" + std::to_string(o.form.scale));
  if (o.raw) {
    words.push_back("--raw=" + std::to_string(image.width) + "x" + std::to_string(image.height));
    words.push_back("--code=" + (block.code == 0 ? std::string("0") : hex_code(block.code)));
    words.push_back("--size=" + std::to_string(block.bytes.size()));
  }
  // The frames the block shows are what the form counts; a raw block's
  // count is said, as its size is.
  if (o.raw && image.frames > 1) words.push_back("--frames=" + std::to_string(image.frames));
  words.emplace_back("-p");
  words.push_back(shell_word(palette_path));
  // A name that starts with "-" would be read as an option or standard input.
  const auto operand = [](const std::string& path) { return shell_word(path.starts_with("-") ? "./" + path : path); };
  words.push_back(operand(output));
  words.push_back(operand(name));
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line.push_back(' ');
    line.append(word);
  }
  return line;
}

}  // namespace

Result<std::vector<std::string>> picture_names(const WriteBackRequest& request) {
  if (!request.pattern) return std::vector<std::string>(request.operands.begin() + 1, request.operands.end());
  // The command line's check has already accepted the pattern.
  Result<NamePattern> pattern = NamePattern::parse(request.operands[1], "--pattern");
  const std::int64_t start = request.start_number;
  std::vector<std::string> names;
  std::int64_t number = start;
  for (; number - start < INT32_MAX; ++number) {
    std::string name = pattern.value().name(number);
    if (!platform::file_status(name)) break;
    names.push_back(std::move(name));
  }
  if (names.empty()) {
    return message::encode_no_frames(request.operands[1], pattern.value().name(start));
  }
  if (const std::optional<std::string> later = name_after_gap(pattern.value(), number)) {
    return message::encode_pattern_gap(request.operands[1], pattern.value().name(number), *later);
  }
  return names;
}

namespace {

// What the file is written like: the code and the lead bytes, and the
// header of the IMG file it replaces, if any.
struct WrittenLike {
  std::optional<std::uint16_t> code;  // none: the code of the smallest block
  std::array<std::uint8_t, 4> lead_bytes{};
  std::optional<ImageDesc> replaced;
};

WrittenLike written_like(const WriteBackRequest& request, const std::optional<Original>& like, Container container) {
  WrittenLike written;
  // --encode chooses the code where it is given; else the original has it.
  written.code = like && !request.code_given ? std::optional<std::uint16_t>(like->image.compression) : request.code;
  written.lead_bytes = lead_bytes_of(request.lead.value_or(0));
  if (like && !request.lead) written.lead_bytes = like->image.lead_bytes;
  // An IMG file that is replaced keeps its lead bytes, which the game may
  // read, unless --lead or --like says otherwise.
  if (container == Container::img_file) written.replaced = img_like_header(request.operands.front());
  if (written.replaced && !like && !request.lead) written.lead_bytes = written.replaced->lead_bytes;
  return written;
}

// What the run says once the file is written: a code chosen anew, which is
// news to whoever puts the game's file back; with --verbose, the pixels
// --nearest moved, the file written and the command that converts it back.
void tell_written(const WriteBackRequest& request, RunContext& run, const WrittenLike& like, const EncodedBlock& block,
                  const Pictures& pictures, const std::vector<std::string>& names) {
  const std::string& output = request.operands.front();
  if (like.replaced && !like.code && block.code != like.replaced->compression && !request.quiet) {
    run.report(message::encode_code_changed(output, block.code, like.replaced->compression, output));
  }
  if (!request.verbose) return;
  if (request.rules.nearest) {
    for (std::size_t k = 0; k < pictures.moved.size(); ++k) {
      run.report(message::encode_nearest_moved(names[k], static_cast<std::int64_t>(pictures.moved[k])));
    }
  }
  run.report(message::encode_written(output, block.code, static_cast<std::int64_t>(block.bytes.size())));
  run.report(message::encode_convert_back(convert_back(request, run.palette_path(), pictures.image, block, pictures)));
}

}  // namespace

Error write_back(const WriteBackRequest& request, RunContext& run) {
  const Container container = request.raw ? Container::raw_block : Container::img_file;
  std::optional<Original> like;
  if (request.like) {
    Result<Original> original = read_original(*request.like);
    if (!original.ok()) return original.error();
    like = original.take();
  }
  const WrittenLike written = written_like(request, like, container);

  Result<std::vector<std::string>> names = picture_names(request);
  if (!names.ok()) return names.error();
  const PictureForm& form = request.form;
  std::optional<Expected> expected;
  if (like) expected = Expected{like->path, like->image.width, like->image.height, like->image.frames, {}};
  const Result<std::int32_t> given = frames_given(names.value(), form, expected);
  if (!given.ok()) return given.error();
  const std::int32_t frames = given.value();
  if (written.code) {
    if (Error error = check_encoding(*written.code, frames, container)) return error;
  }

  const Result<Palette>& palette = run.palette();
  if (!palette.ok()) return palette.error();

  const std::string& output = request.operands.front();
  for (const std::string& name : names.value()) run.read_input(name);
  if (Error error = run.reads().check(output)) return error;
  if (!request.force) {
    if (Error error = check_output(request, container)) return error;
  }

  Pictures pictures;
  MatchRules rules = request.rules;
  rules.palette = palette.value();
  ColourMatcher matcher(rules);
  if (Error error = read_pictures(names.value(), frames, form, matcher, expected, pictures)) return error;

  Result<EncodedBlock> block = encode_checked(pictures.image, pictures.indices, container, written.code);
  if (!block.ok()) {
    Error error = block.error();
    if (error.code == ErrorCode::encode_auto_none) error.name_after(output);
    return error;
  }
  if (Error error = write_file(request, pictures.image, block.value(), written.lead_bytes)) return error;
  tell_written(request, run, written, block.value(), pictures, names.value());
  return {};
}

}  // namespace dorvask
