/*
 * Recognises palettes as picture editors save them and turns each into the 768-byte Palette the
 * rest of the program uses. load_any_palette asks read_editor_palette first, which takes a PNG by
 * its mark and hands the bytes of other files to parse_editor_palette. An empty optional means the
 * file is none of these formats, and load_shown_palette then tries the plain layouts. A Result
 * holding an error means the format was recognised but its content is bad, and the search ends
 * there. Either way the values pass through scale_palette.
 */
#include "input/palette_formats.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/limits.hpp"
#include "input/picture_input.hpp"
#include "input/picture_mark.hpp"
#include "platform/files.hpp"

namespace dorvask {

namespace {

constexpr std::size_t kEntries = kPaletteBytes / 3;
// A text palette of 256 entries with long names is a few kilobytes; more
// than this is no palette.
constexpr std::size_t kMaxTextPaletteBytes = 1 << 20;
// Adobe's colour table with its count and transparent index after the
// 768 bytes; a plain one is the game's own 768-byte layout.
constexpr std::size_t kActWithCountBytes = kPaletteBytes + 4;

// The views point into `text`, whose bytes must outlive them. A final newline adds no empty last
// line: "a\nb\n" gives two lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// "R G B" and, for GIMP, anything after: three numbers from 0 to 255.
bool read_entry(std::string_view line, bool rest_allowed, std::uint8_t* rgb) {
  std::size_t at = 0;
  for (int channel = 0; channel < 3; ++channel) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    // At most three digits, so the conversion below cannot overflow; "0255" is refused for its
    // length, 256 for its value.
    if (end == at || end - at > 3) return false;
    const int value = std::atoi(std::string(line.substr(at, end - at)).c_str());
    if (value > 255) return false;
    rgb[channel] = static_cast<std::uint8_t>(value);
    at = end;
    if (at < line.size() && line[at] != ' ' && line[at] != '\t') return false;
  }
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return rest_allowed || at == line.size();
}

Error bad(const std::string& path, const char* format, const std::string& why) {
  return message::palette_format_bad(path, format, why);
}

// Entries the file does not give stay 0, 0, 0, so a short palette is accepted.
Result<Palette> read_gimp(const std::string& path, const std::vector<std::string_view>& lines) {
  Palette palette{};
  std::size_t entries = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    if (line.starts_with("Name:") || line.starts_with("Columns:")) continue;
    // Tested before the entry is read, since read_entry writes straight into the palette: entry
    // 255 fills bytes 765 to 767, and another would run past the end.
    if (entries == kEntries) return bad(path, "GIMP", "more than 256 entries");
    if (!read_entry(line, true, palette.data() + 3 * entries)) {
      return bad(path, "GIMP", "line " + std::to_string(i + 1) + " is not R G B from 0 to 255");
    }
    ++entries;
  }
  return palette;
}

Result<Palette> read_jasc(const std::string& path, const std::vector<std::string_view>& lines) {
  if (lines.size() < 3 || lines[1] != "0100") return bad(path, "JASC-PAL", "line 2 is not 0100");
  const std::string count_text(lines[2]);
  char* end = nullptr;
  const long count = std::strtol(count_text.c_str(), &end, 10);
  // The whole line must be the number, so "16 " is refused. A count too long for strtol comes back
  // as the largest or smallest long and fails the range test.
  if (count_text.empty() || *end != '\0' || count < 1 || count > static_cast<long>(kEntries)) {
    return bad(path, "JASC-PAL", "line 3 is not a count from 1 to 256");
  }
  Palette palette{};
  for (long k = 0; k < count; ++k) {
    const std::size_t line = 3 + static_cast<std::size_t>(k);
    if (line >= lines.size() || !read_entry(lines[line], false, palette.data() + 3 * k)) {
      return bad(path, "JASC-PAL", "line " + std::to_string(line + 1) + " is not R G B from 0 to 255");
    }
  }
  return palette;
}

Result<Palette> read_png_palette(const std::string& path) {
  Result<std::unique_ptr<PictureReader>> picture = open_picture(path);
  if (!picture.ok()) return picture.error();
  const PictureInfo& info = picture.value()->info();
  if (!info.indexed || info.palette.empty()) return bad(path, "PNG", "the picture has no palette (PLTE)");
  if (info.palette.size() > kEntries) return bad(path, "PNG", "more than 256 entries");
  Palette palette{};
  for (std::size_t i = 0; i < info.palette.size(); ++i) std::copy_n(info.palette[i].begin(), 3, &palette[3 * i]);
  return palette;
}

}  // namespace

std::optional<Result<Palette>> read_editor_palette(const std::string& path) {
  const std::optional<platform::FileStatus> status = platform::file_status(path);
  // A pipe's bytes can be read only once, so it is left untouched for load_shown_palette.
  if (!status || status->type != platform::FileType::regular) return std::nullopt;
  // Comes before the size limit, which is meant for text: a PNG may be larger.
  if (file_picture_mark(path) == PictureFormat::png) return read_png_palette(path);
  if (status->size > kMaxTextPaletteBytes) return std::nullopt;
  const int fd = platform::open_for_reading(path);
  // load_palette opens the path again and reports the failure.
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status->size));
  int error = 0;
  // Cut to what arrived, so that a file shortened since the size query does not end in zero bytes.
  bytes.resize(platform::read_fully(fd, bytes.data(), bytes.size(), error));
  (void)platform::close_file(fd);
  return parse_editor_palette(bytes, path);
}

Result<Palette> load_any_palette(const std::string& path, PaletteBits bits) {
  if (std::optional<Result<Palette>> edited = read_editor_palette(path)) {
    if (!edited->ok()) return edited->error();
    // With `detect`, an editor's palette whose values are all at most 63 is scaled too, 63
    // becoming 255.
    return scale_palette(edited->value(), bits, path);
  }
  return load_shown_palette(path, bits);
}

std::optional<Result<Palette>> parse_editor_palette(std::span<const std::uint8_t> bytes, const std::string& path) {
  if (bytes.size() == kActWithCountBytes) {
    Palette palette{};
    std::copy_n(bytes.begin(), kPaletteBytes, palette.begin());
    return Result<Palette>(palette);
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::vector<std::string_view> lines = lines_of(text);
  // An empty file has no first line for the comparisons below.
  if (lines.empty()) return std::nullopt;
  if (lines.front() == "GIMP Palette") return read_gimp(path, lines);
  if (lines.front() == "JASC-PAL") return read_jasc(path, lines);
  return std::nullopt;
}

}  // namespace dorvask
