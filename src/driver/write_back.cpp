#include "driver/write_back.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <new>

#include "core/limits.hpp"
#include "decode/dispatch.hpp"
#include "decode/frame_count.hpp"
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
};

MatchRules match_rules(const Options& options, const Palette& palette) {
  MatchRules rules;
  rules.palette = palette;
  rules.nearest = options.nearest;
  for (std::size_t i = 0; i < options.keep_out.size(); ++i) rules.keep_out[i] = options.keep_out[i];
  rules.transparent = options.transparent;
  return rules;
}

Error read_picture(const std::string& path, std::int32_t frame, const std::string& first_path, Pictures& pictures,
                   ColourMatcher& matcher) {
  Result<std::unique_ptr<PictureReader>> opened = open_picture(path);
  if (!opened.ok()) return opened.error();
  PictureReader& reader = *opened.value();
  const PictureInfo& info = reader.info();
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
    if (row.count == 0) return {};
    if (Error error = matcher.map_row(info, row, indices, path)) return error;
  }
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The frames a reader of the file finds in `bytes` written in `code`.
std::int32_t frames_found(const ImageDesc& image, std::uint16_t code, const encode::Bytes& bytes) {
  ImageDesc written = image;
  written.compression = code;
  written.data_size = static_cast<std::uint32_t>(bytes.size());
  return count_frames(written, DataBlock(ByteBuffer(bytes.begin(), bytes.end()), written.data_size)).frames;
}

// The block decodes back to the indices it was made from, or nothing is
// written: the encoders are exact by construction, and this makes sure.
// It must also show its own frame count: a block whose bytes fit another
// form as well (which only pictures made for it give) would be read back
// with another count.
Error check_round_trip(const ImageDesc& image, const EncodedBlock& block, std::span<const std::uint8_t> indices) {
  ImageDesc written = image;
  written.compression = block.code;
  if (!decodes_to(written, block.bytes, indices)) return make_error(ErrorCode::encode_mismatch, {}, {block.code});
  if (const std::int32_t found = frames_found(image, block.code, block.bytes); found != image.frames) {
    return make_error(ErrorCode::encode_frame_count, {}, {block.code, found, image.frames});
  }
  return {};
}

Error write_file(const CommandLine& command, const ImageDesc& image, const EncodedBlock& block) {
  // An interrupt removes the temporary file rather than leave it behind.
  const InterruptCleanup cleanup;
  Result<TempFile> file = TempFile::create(command.operands.front(), false, Existing::write_through);
  if (!file.ok()) return file.error();
  if (!command.options.raw) {
    ImageDesc header = image;
    header.lead_bytes = lead_bytes_of(command.options.lead.value_or(0));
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
  for (std::int64_t number = start; number - start < INT32_MAX; ++number) {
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
  return names;
}

Error write_back(const CommandLine& command, const WarningSink& note) {
  const Options& options = command.options;
  const Container container = options.raw ? Container::raw_block : Container::img_file;
  Result<std::vector<std::string>> names = picture_names(command);
  if (!names.ok()) return names.error();
  const auto frames = static_cast<std::int32_t>(names.value().size());
  if (options.encode_code) {
    if (Error error = check_encoding(*options.encode_code, frames, container)) return error;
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
    if (Error error =
            read_picture(names.value()[static_cast<std::size_t>(k)], k, names.value().front(), pictures, matcher)) {
      return error;
    }
  }

  Result<EncodedBlock> block = [&]() -> Result<EncodedBlock> {
    if (!options.encode_code) {
      return encode_smallest(pictures.image, pictures.indices, container,
                             [&](std::uint16_t code, const encode::Bytes& bytes) {
                               return frames_found(pictures.image, code, bytes) == pictures.image.frames;
                             });
    }
    Result<encode::Bytes> bytes = encode_block(*options.encode_code, pictures.image, pictures.indices, container);
    if (!bytes.ok()) return bytes.error();
    return EncodedBlock{*options.encode_code, bytes.take()};
  }();
  if (!block.ok()) return block.error();
  if (Error error = check_round_trip(pictures.image, block.value(), pictures.indices)) return error;
  if (Error error = write_file(command, pictures.image, block.value())) return error;

  if (options.verbose) {
    note(make_error(ErrorCode::encode_written, output,
                    {block.value().code, static_cast<std::int64_t>(block.value().bytes.size())}));
    note(make_error(ErrorCode::encode_convert_back,
                    convert_back(command, pictures.image, block.value(), pictures.first_format)));
  }
  return {};
}

}  // namespace dorvask
