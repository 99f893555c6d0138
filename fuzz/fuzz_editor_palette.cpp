// The editors' palette files that -p takes (GIMP, JASC-PAL, Adobe's table
// with its count) from any bytes. An input is the file's bytes.
//
// Errors are expected outcomes, and their messages complete lines naming
// the file. A palette read is written out again as GIMP and as JASC-PAL
// text, as --palette-out writes them, and each must read back as the same
// palette.
#include <cstdio>
#include <string>

#include "core/messages.hpp"
#include "fuzz_support.hpp"
#include "input/palette_formats.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

namespace {

std::string entries(const Palette& palette, const char* line_end) {
  std::string text;
  for (std::size_t i = 0; i < palette.size(); i += 3) {
    char line[32];
    std::snprintf(line, sizeof line, "%3u %3u %3u", palette[i], palette[i + 1], palette[i + 2]);
    text += line;
    text += line_end;
  }
  return text;
}

void reads_back(const std::string& text, const Palette& palette) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const std::optional<Result<Palette>> again = parse_editor_palette(bytes, "again");
  check(again && again->ok() && again->value() == palette, "a palette written out does not read back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<Result<Palette>> read = parse_editor_palette(std::span<const std::uint8_t>(data, size), "in.gpl");
  if (!read) return 0;
  if (!read->ok()) {
    const std::string text = message_text(read->error());
    check(complete_lines(text), "an error's message is not a complete line");
    check(text.starts_with("dorvask: in.gpl: "), "an error does not name the file");
    return 0;
  }
  reads_back("GIMP Palette\nName: again\nColumns: 16\n#\n" + entries(read->value(), "\tname\n"), read->value());
  reads_back("JASC-PAL\r\n0100\r\n256\r\n" + entries(read->value(), "\r\n"), read->value());
  return 0;
}
