// The pictures of one image read back to indices, in every form a
// conversion writes them: a file per frame (PNG or netpbm), an animation
// holding every frame, or a sprite sheet, each possibly enlarged by
// --scale. Both the one-file and the batch write-back read through here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/error.hpp"
#include "core/image.hpp"
#include "core/picture.hpp"
#include "encode/colour_match.hpp"

namespace dorvask {

// How the conversion wrote the pictures, as its options say.
struct PictureForm {
  bool sheet = false;
  std::optional<std::uint32_t> columns;  // a sheet's; none: as square as the frames allow
  std::uint32_t gap = 0;                 // a sheet's, before the scale
  unsigned scale = 1;
};

// What the original IMG file says the pictures must be.
struct Expected {
  std::string original;  // its name, for messages
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::int32_t frames = 0;
  // The original's indices, where known: a pixel whose colour is its
  // original entry's takes that entry (see ColourMatcher::expect).
  std::span<const std::uint8_t> indices;
};

struct Pictures {
  ImageDesc image;  // width, height and frames
  ByteBuffer indices;
  PictureFormat first_format = PictureFormat::png;
  bool animation = false;            // an animated PNG held the frames
  std::vector<std::uint64_t> moved;  // by --nearest, per picture file
  // Per frame: whether its picture kept its own indices as they are (an
  // indexed picture whose palette is the palette's first entries).
  std::vector<bool> kept;
  // With MatchRules::count_missing: the pictures (or an animation's
  // frames) with colours the palette lacks.
  std::vector<std::pair<std::string, MissingColours>> missing;
};

// The frames the pictures named hold: one a file, an animation given alone
// its own count, a sheet the original's. Without reading the pictures
// whole; an animation's count is looked up in its first chunks, and a file
// that cannot be read counts 1 (reading it says why). Errors, with
// `expected`: like_frame_mismatch, like_animation_frames.
Result<std::int32_t> frames_given(const std::vector<std::string>& names, const PictureForm& form,
                                  const std::optional<Expected>& expected);

// Reads `frames` frames (as frames_given() found) from the pictures into
// `out`, every colour matched by `matcher`. Errors: those of the pictures,
// of their sizes (against `expected` where given, else against the first),
// of the colours, and of the form (scale_size, scale_mixed_block,
// sheet_size, sheet_pictures, animation_alone).
Error read_pictures(const std::vector<std::string>& names, std::int32_t frames, const PictureForm& form,
                    ColourMatcher& matcher, const std::optional<Expected>& expected, Pictures& out);

}  // namespace dorvask
