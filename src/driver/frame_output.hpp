#pragma once

#include <span>
#include <string>

#include "input/image_state.hpp"

namespace dorvask {

// The number of files a run writes: the frame count, or 1 for a count of 0.
std::int32_t output_frame_count(const ImageState& state);

// Writes one binary PPM frame: the header, then three palette bytes for each
// of `indices` and for `zero_tail` further index-0 pixels. Returns false when
// a write fails.
bool write_ppm_frame(std::FILE* file, const ImageState& state, const Palette& palette,
                     std::span<const std::uint8_t> indices, std::size_t zero_tail);

// Checks that the output name can number every frame (throws Fatal if not),
// then writes the frames of state.data_buffer, renaming between them by
// overwriting the name's last two characters with the frame number.
void write_frames(const ImageState& state, const Palette& palette, std::string& output_name);

}  // namespace dorvask
