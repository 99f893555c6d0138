#include "output/palette_files.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "core/paths.hpp"
#include "output/files/temp_file.hpp"
#include "output/formats.hpp"

namespace dorvask {

namespace {

constexpr std::size_t kEntries = 256;
// The swatch image: one pixel an entry, 16 entries a row.
constexpr std::uint16_t kSwatchSide = 16;

void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

std::string entry_text(const Palette& palette, std::size_t i, const char* format) {
  char line[32];
  std::snprintf(line, sizeof line, format, palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
  return line;
}

// GIMP and Inkscape: a header naming the palette and its 16 columns, then
// one entry a line, right-aligned decimal values and the entry's name.
void gpl(const Palette& palette, const std::string& name, std::vector<std::uint8_t>& out) {
  put_text(out, "GIMP Palette\nName: " + stem_of(name) + "\nColumns: 16\n#\n");
  for (std::size_t i = 0; i < kEntries; ++i) {
    put_text(out, entry_text(palette, i, "%3u %3u %3u") + "\tIndex " + std::to_string(i) + "\n");
  }
}

// Adobe colour table, the plain form: the 768 palette bytes alone.
void act(const Palette& palette, const std::string&, std::vector<std::uint8_t>& out) {
  out.insert(out.end(), palette.begin(), palette.end());
}

// JASC-PAL: magic, version, count, then one entry a line, with the CRLF
// line ends the format was first written with.
void pal(const Palette& palette, const std::string&, std::vector<std::uint8_t>& out) {
  put_text(out, "JASC-PAL\r\n0100\r\n256\r\n");
  for (std::size_t i = 0; i < kEntries; ++i) put_text(out, entry_text(palette, i, "%u %u %u") + "\r\n");
}

// A 16 x 16 indexed PNG whose pixel at (x, y) is entry 16 y + x, with the
// whole palette in its PLTE chunk.
void png(const Palette& palette, const std::string&, std::vector<std::uint8_t>& out) {
  Rendering rendering;
  rendering.palette = palette;
  std::uint8_t indices[kEntries];
  for (std::size_t i = 0; i < kEntries; ++i) indices[i] = static_cast<std::uint8_t>(i);
  Frame swatch;
  swatch.width = kSwatchSide;
  swatch.height = kSwatchSide;
  swatch.held = indices;
  MemorySink sink;
  // Memory only: nothing to fail but allocation, which throws.
  (void)make_png_writer(rendering, kEntries)->write(swatch, sink);
  out = sink.bytes();
}

struct PaletteFormat {
  const char* extension;
  void (*encode)(const Palette& palette, const std::string& name, std::vector<std::uint8_t>& out);
};

constexpr PaletteFormat kPaletteFormats[] = {
    {".gpl", gpl},
    {".act", act},
    {".pal", pal},
    {".png", png},
};

bool ends_in(std::string_view name, std::string_view extension) {
  return name.size() > extension.size() &&
         std::equal(extension.begin(), extension.end(), name.end() - static_cast<std::ptrdiff_t>(extension.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
}

const PaletteFormat* format_for(std::string_view name) {
  const auto found = std::find_if(std::begin(kPaletteFormats), std::end(kPaletteFormats),
                                  [name](const PaletteFormat& format) { return ends_in(name, format.extension); });
  return found == std::end(kPaletteFormats) ? nullptr : found;
}

}  // namespace

bool is_palette_file_name(std::string_view name) { return format_for(name) != nullptr; }

std::string palette_file_choices() {
  std::string choices;
  const std::size_t count = std::size(kPaletteFormats);
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) choices += i + 1 == count ? " or " : ", ";
    choices += kPaletteFormats[i].extension;
  }
  return choices;
}

std::vector<std::uint8_t> palette_file_bytes(const Palette& palette, const std::string& name) {
  std::vector<std::uint8_t> bytes;
  if (const PaletteFormat* format = format_for(name)) format->encode(palette, name, bytes);
  return bytes;
}

Error write_palette_file(const Palette& palette, const std::string& name) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = palette_file_bytes(palette, name);
  } catch (const std::bad_alloc&) {
    return message::out_of_memory();
  }
  Result<TempFile> file = TempFile::create(name, false);
  if (!file.ok()) return file.error();
  if (Error error = file.value().write(bytes)) return error;
  return file.value().commit();
}

}  // namespace dorvask
