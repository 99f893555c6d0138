// The palette files that editors read and write (the ones --palette-out
// writes), as the other forms' -p takes them: GIMP's .gpl, JASC-PAL,
// Adobe's colour table with its count, and a paletted PNG, each told by its
// content, never by its name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/error.hpp"
#include "core/image.hpp"
#include "input/palette.hpp"

namespace dorvask {

// The palette of an editor's palette file at `path`, entries past those
// the file holds black; none for a file that is none of them (or no
// regular file), which is then read as the game's own palette file is. An
// editor's file that is damaged is palette_format_bad.
std::optional<Result<Palette>> read_editor_palette(const std::string& path);

// The palette as shown from the file at `path`, as every form but the
// seven-argument one takes -p: an editor's palette file by its content,
// else the game's own layout (load_shown_palette), scaled as `bits` says.
Result<Palette> load_any_palette(const std::string& path, PaletteBits bits);

// The same for a file's bytes that are not a PNG: a GIMP or JASC-PAL text,
// or Adobe's table with its count; `path` names the file in messages.
std::optional<Result<Palette>> parse_editor_palette(std::span<const std::uint8_t> bytes, const std::string& path);

}  // namespace dorvask
