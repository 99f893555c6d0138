#pragma once

#include "input/image_state.hpp"

namespace dorvask {

// Fills `palette` from a 768-byte file, or a 776-byte one whose first eight
// bytes are skipped. Throws Fatal with the loader's message on failure.
void load_palette(const char* path, Palette& palette);

}  // namespace dorvask
