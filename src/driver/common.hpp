// What several forms take alike: the output the frames are written in, and
// how an image's facts are worded wherever they are shown (--info, the
// gallery, the write-back's messages).
#pragma once

#include <cstdint>
#include <string>

#include "core/image.hpp"
#include "output/formats.hpp"

namespace dorvask {

// The format the frames are written in (a sheet with --sheet, else
// --format's) and how they are rendered; the form gives the palette, once
// it is read.
struct FrameStyle {
  const OutputFormat* format = nullptr;
  Rendering rendering;
};

// The family the dispatch picks for the image ("row table", ...), as
// --info --json words it.
const char* family_name(const ImageDesc& image);

// A code in hexadecimal with its 0x.
std::string hex_code(std::uint16_t code);

}  // namespace dorvask
