#include "driver/write_back.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <new>

#include "core/limits.hpp"
#include "decode/dispatch.hpp"
#include "decode/frame_count.hpp"
#include "input/image_input.hpp"
#include "encode/colour_match.hpp"
#include "encode/encode.hpp"
#include "input/img_header.hpp"
#include "input/palette.hpp"
#include "input/picture_input.hpp"
#include "output/frame_names.hpp"
#include "output/temp_file.hpp"

namespace dorvask {

namespace {

struct Pictures {
  ImageDesc image;  // width, height and frames
  ByteBuffer indices;
  PictureFormat first_format = PictureFormat::png;
  std::vector<std::uint64_t> moved;  // by --nearest, per frame
};

// What --like takes from the original IMG file.
struct Original {
  std::string path;
  ImageDesc image;  // lead bytes, width, height, code and frames
};

MatchRules match_rules(const Options& options, const Palette& palette) {
  MatchRules rules;
  rules.palette = palette;
  rules.nearest = options.nearest;
  for (std::size_t i = 0; i < options.keep_out.size(); ++i) rules.keep_out[i] = options.keep_out[i];
  rules.transparent = options.transparent;
  return rules;
}

Result<Original> read_original(const std::string& path) {
  Result<ImageInput> input = ImageInput::open_file(path);
  if (!input.ok()) return input.error();
  Result<HeaderBytes> header = input.value().read_header();
  if (!header.ok()) return system_error(ErrorCode::like_header_read, header.error().system_error, path);
  Original original{path, parse_img_header(header.value(), 1)};
  if (check_img_header(original.image)) return make_error(ErrorCode::like_zero_side, path);
  Result<DataBlock> block = input.value().read_block(original.image.data_size);
  if (!block.ok()) return block.error();
  original.image.frames = count_frames(original.image, block.value()).frames;
  return original;
}

Error read_picture(const std::string& path, std::int32_t frame, const std::string& first_path, Pictures& pictures,
                   ColourMatcher& matcher, const std::optional<Original>& like) {
  Result<std::unique_ptr<PictureReader>> opened = open_picture(path);
  if (!opened.ok()) return opened.error();
  PictureReader& reader = *opened.value();
  const PictureInfo& info = reader.info();
  if (like && (info.width != like->image.width || info.height != like->image.height)) {
    Error error = make_error(ErrorCode::like_size_mismatch, path,
                             {info.width, info.height, like->image.width, like->image.height});
    error.text2 = like->path;
    return error;
  }
  if (info.width == 0 || info.height == 0 || info.width > kMaxPictureSide || info.height > kMaxPictureSide) {
    return make_error(ErrorCode::picture_size_range, path, {info.width, info.height});
  }
  ImageDesc& image = pictures.image;
  if (frame == 0) {
    image.width = static_cast<std::uint16_t>(info.width);
    image.height = static_cast<std::uint16_t>(info.height);
    if (image.total_pixels() > static_cast<std::uint64_t>(kMaxAddressable)) {
      return make_error(ErrorCode::image_too_large, {}, {image.width, image.height, image.frames});
    }
    try {
      // Zeroed, though every pixel is mapped: nothing uninitialised can
      // reach a file even should a reader leave a pixel out.
      pictures.indices.assign(static_cast<std::size_t>(image.total_pixels()), 0);
    } catch (const std::bad_alloc&) {
      return make_error(ErrorCode::out_of_memory);
    }
    pictures.first_format = info.format;
  } else if (info.width != image.width || info.height != image.height) {
    Error error =
        make_error(ErrorCode::picture_size_mismatch, path, {info.width, info.height, image.width, image.height});
    error.text2 = first_path;
    return error;
  }
  const auto size = static_cast<std::size_t>(image.frame_pixels());
  const std::span<std::uint8_t> indices =
      std::span<std::uint8_t>(pictures.indices).subspan(static_cast<std::size_t>(frame) * size, size);
  matcher.start(info);
  while (true) {
    PictureRow row;
    if (Error error = reader.next_row(row)) return error;
    if (row.count == 0) break;
    if (Error error = matcher.map_row(info, row, indices, path)) return error;
  }
  pictures.moved.push_back(matcher.moved());
  return {};
}

// The first name after a missing frame's number that the pattern gives and
// that exists: the frames of a pattern have no gap.
std::optional<std::string> name_after_gap(const NamePattern& pattern, std::int64_t missing) {
  std::optional<std::int64_t> later;
  if (const std::optional<std::string> folder = pattern.folder()) {
    DIR* listing = ::opendir(folder->empty() ? "." : folder->c_str());
    if (listing == nullptr) return std::nullopt;
    while (const dirent* entry = ::readdir(listing)) {
      const std::optional<std::int64_t> number = pattern.number_of(*folder + entry->d_name);
      if (number && *number > missing && (!later || *number < *later)) later = number;
    }
    ::closedir(listing);
  } else {
    // Numbers in a folder's name: the next few are looked for.
    constexpr std::int64_t kLookAhead = 100;
    for (std::int64_t number = missing + 1; number <= missing + kLookAhead && !later; ++number) {
      struct stat status {};
      if (::stat(pattern.name(number).c_str(), &status) == 0) later = number;
    }
  }
  if (!later) return std::nullopt;
  return pattern.name(*later);
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The block decodes back to the indices it was made from, or nothing is
// written: the encoders are exact by construction, and this makes sure.
Error check_round_trip(const ImageDesc& image, const EncodedBlock& block, std::span<const std::uint8_t> indices) {
  ImageDesc written = image;
  written.compression = block.code;
  if (!decodes_to(written, block.bytes, indices)) return make_error(ErrorCode::encode_mismatch, {}, {block.code});
  return {};
}

Error write_file(const CommandLine& command, const ImageDesc& image, const EncodedBlock& block,
                 const std::array<std::uint8_t, 4>& lead_bytes) {
  // An interrupt removes the temporary file rather than leave it behind.
  const InterruptCleanup cleanup;
  Result<TempFile> file = TempFile::create(command.operands.front(), false, Existing::write_through);
  if (!file.ok()) return file.error();
  if (!command.options.raw) {
    ImageDesc header = image;
    header.lead_bytes = lead_bytes;
    header.compression = block.code;
    header.data_size = static_cast<std::uint32_t>(block.bytes.size());
    if (Error error = file.value().write(format_img_header(header))) return error;
  }
  if (Error error = file.value().write(block.bytes)) return error;
  return file.value().commit();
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

// The command line that converts the file written back into pictures like
// the first input (PNG keeps the indices; PPM for netpbm inputs), named
// after the output so that they stand beside the inputs.
std::string convert_back(const CommandLine& command, const ImageDesc& image, const EncodedBlock& block,
                         PictureFormat format) {
  const Options& o = command.options;
  const std::string& output = command.operands.front();
  const bool png = format == PictureFormat::png;
  std::string stem = output;
  const std::size_t dot = stem.rfind('.');
  const std::size_t slash = stem.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);

  std::vector<std::string> words = {"dorvask"};
  if (png) words.emplace_back("--format=png");
  if (png && o.transparent) words.push_back("--transparent=" + std::to_string(*o.transparent));
  if (o.palette_bits == PaletteBits::six) words.emplace_back("--palette-bits=6");
  if (o.palette_bits == PaletteBits::detect) words.emplace_back("--palette-bits=auto");
  std::string name;
  for (const char c : stem) {
    name.push_back(c);
    if (c == '%' && image.frames > 1) name.push_back('%');  // literal in a pattern
  }
  name.append("-back");
  if (image.frames > 1) {
    words.emplace_back("--pattern");
    name.append("%03d");
  }
  name.append(png ? ".png" : ".ppm");
  words.emplace_back("-p");
  words.push_back(shell_word(command.palette_path));
  if (o.raw) {
    for (const std::uint32_t number : {std::uint32_t{image.width}, std::uint32_t{image.height},
                                       static_cast<std::uint32_t>(block.bytes.size()), std::uint32_t{block.code}}) {
      words.push_back(std::to_string(number));
    }
  } else {
    words.insert(words.end(), {"0", "0", "0", "1"});
  }
  words.push_back(std::to_string(image.frames));
  words.push_back(shell_word(name));
  words.push_back(shell_word(output));
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line.push_back(' ');
    line.append(word);
  }
  return line;
}

}  // namespace

Result<std::vector<std::string>> picture_names(const CommandLine& command) {
  if (!command.options.pattern) return std::vector<std::string>(command.operands.begin() + 1, command.operands.end());
  // The command line's check has already accepted the pattern.
  Result<NamePattern> pattern = NamePattern::parse(command.operands[1], "--pattern");
  const std::int64_t start = command.options.start_number.value_or(0);
  std::vector<std::string> names;
  std::int64_t number = start;
  for (; number - start < INT32_MAX; ++number) {
    std::string name = pattern.value().name(number);
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0) break;
    names.push_back(std::move(name));
  }
  if (names.empty()) {
    Error error = make_error(ErrorCode::encode_no_frames, command.operands[1]);
    error.text2 = pattern.value().name(start);
    return error;
  }
  if (const std::optional<std::string> later = name_after_gap(pattern.value(), number)) {
    Error error = make_error(ErrorCode::encode_pattern_gap, command.operands[1]);
    error.text2 = pattern.value().name(number);
    error.text3 = *later;
    return error;
  }
  return names;
}

Error write_back(const CommandLine& command, const WarningSink& note) {
  const Options& options = command.options;
  const Container container = options.raw ? Container::raw_block : Container::img_file;
  std::optional<Original> like;
  if (options.like) {
    Result<Original> original = read_original(*options.like);
    if (!original.ok()) return original.error();
    like = original.take();
  }
  // --encode chooses the code where it is given; else the original has it.
  const std::optional<std::uint16_t> code =
      like && !options.encode_given ? std::optional<std::uint16_t>(like->image.compression) : options.encode_code;
  std::array<std::uint8_t, 4> lead_bytes = lead_bytes_of(options.lead.value_or(0));
  if (like && !options.lead) lead_bytes = like->image.lead_bytes;

  Result<std::vector<std::string>> names = picture_names(command);
  if (!names.ok()) return names.error();
  const auto frames = static_cast<std::int32_t>(names.value().size());
  if (like && frames != like->image.frames) {
    return make_error(ErrorCode::like_frame_mismatch, like->path, {like->image.frames, frames});
  }
  if (code) {
    if (Error error = check_encoding(*code, frames, container)) return error;
  }

  Result<Palette> stored = load_palette(command.palette_path);
  if (!stored.ok()) return stored.error();
  Result<Palette> palette = scale_palette(stored.value(), options.palette_bits, command.palette_path);
  if (!palette.ok()) return palette.error();

  const std::string& output = command.operands.front();
  for (const std::string& name : names.value()) {
    if (same_file(output, name)) return make_error(ErrorCode::encode_output_is_input, output);
  }

  Pictures pictures;
  pictures.image.frames = frames;
  ColourMatcher matcher(match_rules(options, palette.value()));
  for (std::int32_t k = 0; k < frames; ++k) {
    if (Error error = read_picture(names.value()[static_cast<std::size_t>(k)], k, names.value().front(), pictures,
                                   matcher, like)) {
      return error;
    }
  }

  Result<EncodedBlock> block = [&]() -> Result<EncodedBlock> {
    if (!code) return encode_smallest(pictures.image, pictures.indices, container);
    Result<encode::Bytes> bytes = encode_block(*code, pictures.image, pictures.indices, container);
    if (!bytes.ok()) return bytes.error();
    return EncodedBlock{*code, bytes.take()};
  }();
  if (!block.ok()) return block.error();
  if (Error error = check_round_trip(pictures.image, block.value(), pictures.indices)) return error;
  if (Error error = write_file(command, pictures.image, block.value(), lead_bytes)) return error;

  if (options.verbose && options.nearest) {
    for (std::size_t k = 0; k < pictures.moved.size(); ++k) {
      note(make_error(ErrorCode::encode_nearest_moved, names.value()[k],
                      {static_cast<std::int64_t>(pictures.moved[k])}));
    }
  }
  if (options.verbose) {
    note(make_error(ErrorCode::encode_written, output,
                    {block.value().code, static_cast<std::int64_t>(block.value().bytes.size())}));
    note(make_error(ErrorCode::encode_convert_back,
                    convert_back(command, pictures.image, block.value(), pictures.first_format)));
  }
  return {};
}

}  // namespace dorvask
