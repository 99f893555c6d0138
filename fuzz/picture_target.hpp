// The reading loop the picture targets share (fuzz_picture, fuzz_apng):
// a picture for write-back through the picture readers, every row they give
// mapped to palette indices by the colour rules, which the first byte of
// each target's input sets (bit 0 nearest, bit 1 a transparent index, the
// next byte, bit 2 the entries 240 to 255 kept out of nearest matching).
//
// Errors are expected outcomes, and their messages complete lines. Every row
// must lie inside the picture and hold as many pixels as it says; a frame
// read to its end must have given every pixel exactly once (an interlaced
// PNG pass by pass), and the mapping writes inside the frame only.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "encode/colour_match.hpp"
#include "fixtures.hpp"
#include "fuzz_support.hpp"
#include "input/picture_input.hpp"

namespace dorvask::fuzz {

// The first frame only, or each frame the picture declares.
enum class PictureFrames { first, every };

inline int read_picture_rows(std::uint8_t flags, std::uint8_t transparent, std::span<const std::uint8_t> bytes,
                             PictureFrames frames) {
  // An error is an expected outcome.
  const auto refused = [](const Error& error) {
    check(complete_lines(message_text(error)), "an error's message is not a complete line");
    return 0;
  };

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
  if (!opened.ok()) return refused(opened.error());
  PictureReader& reader = *opened.value();
  const PictureInfo& info = reader.info();
  const std::uint64_t pixels = std::uint64_t{info.width} * info.height;
  if (info.width == 0 || info.height == 0 || pixels > static_cast<std::uint64_t>(kMaxOutput)) return -1;

  ExactBuffer frame(static_cast<std::size_t>(pixels));
  std::vector<std::uint8_t> given(static_cast<std::size_t>(pixels));
  ColourMatcher matcher(rules);
  std::uint32_t count = 1;
  if (frames == PictureFrames::every) {
    count = reader.frame_count();
    check(count >= 1, "a picture of no frames");
  }
  for (std::uint32_t k = 0; k < count; ++k) {
    if (k > 0) {
      if (const Error error = reader.next_frame()) return refused(error);
    }
    check(info.width * std::uint64_t{info.height} == pixels, "a frame of another size");
    std::fill(given.begin(), given.end(), 0);
    matcher.start(info);
    while (true) {
      PictureRow row;
      if (const Error error = reader.next_row(row)) return refused(error);
      if (row.count == 0) break;
      check(row.y < info.height && row.step >= 1 && row.x0 + std::uint64_t{row.count - 1} * row.step < info.width,
            "a row reaches outside the picture");
      check(row.pixels.size() == std::size_t{row.count} * pixel_bytes(info, row) &&
                (info.indexed || (row.channels >= 1 && row.channels <= 4)),
            "a row's pixels are not as many as it says");
      for (std::uint32_t i = 0; i < row.count; ++i) ++given[std::size_t{row.y} * info.width + row.x0 + i * row.step];
      if (const Error error = matcher.map_row(info, row, frame.span(), path)) return refused(error);
    }
    for (const std::uint8_t given_times : given) check(given_times == 1, "a pixel was given other than once");
  }
  return 0;
}

}  // namespace dorvask::fuzz
