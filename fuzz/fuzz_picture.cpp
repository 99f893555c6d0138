// Pictures for write-back from any bytes: the PNG and netpbm readers, and
// every row they give mapped to palette indices by the colour rules. An
// input is
//
//   rules (u8: bit 0 nearest, bit 1 a transparent index, bit 2 the entries
//   240 to 255 kept out of nearest matching), the transparent index (u8),
//   then the picture file's bytes.
//
// Errors are expected outcomes, and their messages complete lines. Every row
// must lie inside the picture and hold as many pixels as it says; a picture
// read to its end must have given every pixel exactly once (an interlaced
// PNG pass by pass), and the mapping writes inside the frame only.
#include <cstdio>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "encode/colour_match.hpp"
#include "fixtures.hpp"
#include "fuzz_support.hpp"
#include "input/picture_input.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FieldReader fields(data, size);
  const std::uint8_t flags = fields.u8();
  const std::uint8_t transparent = fields.u8();
  const std::span<const std::uint8_t> bytes = fields.rest();

  MatchRules rules;
  rules.palette = encode::distinct_palette();
  rules.nearest = (flags & 1) != 0;
  if ((flags & 2) != 0) rules.transparent = transparent;
  if ((flags & 4) != 0) {
    for (std::size_t i = 240; i < 256; ++i) rules.keep_out[i] = true;
  }

  std::FILE* file = ::fdopen(memory_file(bytes), "rb");
  if (file == nullptr) broken("fdopen failed");
  const std::string path = "in.png";
  Result<std::unique_ptr<PictureReader>> opened = open_picture_file(file, path);
  if (!opened.ok()) {
    check(complete_lines(message_text(opened.error())), "an error's message is not a complete line");
    return 0;
  }
  PictureReader& reader = *opened.value();
  const PictureInfo& info = reader.info();
  const std::uint64_t pixels = std::uint64_t{info.width} * info.height;
  if (info.width == 0 || info.height == 0 || pixels > static_cast<std::uint64_t>(kMaxOutput)) return -1;

  ExactBuffer frame(static_cast<std::size_t>(pixels));
  std::vector<std::uint8_t> given(static_cast<std::size_t>(pixels), 0);
  ColourMatcher matcher(rules);
  matcher.start(info);
  while (true) {
    PictureRow row;
    if (const Error error = reader.next_row(row)) {
      check(complete_lines(message_text(error)), "an error's message is not a complete line");
      return 0;
    }
    if (row.count == 0) break;
    check(row.y < info.height && row.step >= 1 && row.x0 + std::uint64_t{row.count - 1} * row.step < info.width,
          "a row reaches outside the picture");
    check(row.pixels.size() == std::size_t{row.count} * pixel_bytes(info, row) &&
              (info.indexed || row.channels == 3 || row.channels == 4),
          "a row's pixels are not as many as it says");
    for (std::uint32_t i = 0; i < row.count; ++i) ++given[std::size_t{row.y} * info.width + row.x0 + i * row.step];
    if (const Error error = matcher.map_row(info, row, frame.span(), path)) {
      check(complete_lines(message_text(error)), "an error's message is not a complete line");
      return 0;
    }
  }
  for (const std::uint8_t count : given) check(count == 1, "a pixel was given other than once");
  return 0;
}
