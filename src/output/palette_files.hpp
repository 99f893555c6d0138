// The palette written for editors to load, in the format its file name's
// extension names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/image.hpp"

namespace dorvask {

// Whether a file name ends in the extension of a palette format (in any
// letter case).
bool is_palette_file_name(std::string_view name);

// The extensions that name palette formats, for a message: ".gpl, .act,
// .pal or .png".
std::string palette_file_choices();

// The file's bytes for the palette, every one of its 256 entries in order;
// empty for a name no format's extension ends.
std::vector<std::uint8_t> palette_file_bytes(const Palette& palette, const std::string& name);

// Writes the file whole or not at all (a temporary file renamed). Errors:
// output_open, output_write, naming the file.
Error write_palette_file(const Palette& palette, const std::string& name);

}  // namespace dorvask
