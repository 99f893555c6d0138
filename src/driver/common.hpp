// What several forms take alike: the output the frames are written in, how
// an image's facts are worded wherever they are shown (--info, the gallery,
// the write-back's messages), and the path that opens a file's JSON line.
#pragma once

#include <cstdint>
#include <string>

#include "core/image.hpp"
#include "core/json_text.hpp"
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

// A JSON object that opens with the file's path as a JSON string, and when
// the path is not UTF-8 (which a JSON string cannot carry as it is) also its
// exact bytes in base64: the first fields of every JSON line about a file.
JsonObject json_path(const std::string& path);

// A code in hexadecimal with its 0x.
std::string hex_code(std::uint16_t code);

}  // namespace dorvask
