// Whether a file is a picture, told by its first bytes alone: the PNG
// signature, or a netpbm magic number and the whitespace after it. Names
// never decide: a PNG named FACE.IMG is a picture, and an IMG file named
// keep.png is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/picture.hpp"

namespace dorvask {

// The most bytes the test looks at.
inline constexpr std::size_t kPictureMarkBytes = 8;

// The picture format the bytes start as, if any.
std::optional<PictureFormat> picture_mark(std::span<const std::uint8_t> first_bytes);

// The same for the regular file at `path`, whose first bytes are read; none
// for anything else, a file that cannot be read, or one that is no picture.
std::optional<PictureFormat> file_picture_mark(const std::string& path);

// "PNG" or "netpbm", as messages name a picture's format.
const char* picture_format_name(PictureFormat format);

}  // namespace dorvask
