// What several forms take alike: how the options render frames, and how
// an image's facts are worded wherever they are shown (--info, the
// gallery, the write-back's messages).
#pragma once

#include <cstdint>
#include <string>

#include "core/image.hpp"
#include "driver/command_line.hpp"
#include "output/formats.hpp"

namespace dorvask {

// How the command's options render frames, with the palette as shown.
Rendering rendering_for(const Options& options, const Palette& palette);

// The output format the options ask for: a sheet with --sheet, else
// --format's.
const OutputFormat& output_for(const Options& options);

// The family the dispatch picks for the image ("row table", ...), as
// --info --json words it.
const char* family_name(const ImageDesc& image);

// A code in hexadecimal with its 0x.
std::string hex_code(std::uint16_t code);

}  // namespace dorvask
