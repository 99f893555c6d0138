// The 12-byte IMG header, little-endian: 4 lead bytes that are not
// interpreted, then width, height, compression code and data size, each an
// unsigned 16-bit value. The data block follows at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/error.hpp"
#include "core/image.hpp"
#include "core/limits.hpp"

namespace dorvask {

using HeaderBytes = std::array<std::uint8_t, kImgHeaderSize>;

// The header's fields; `frames` is left as the caller gives it, since the
// frame count always comes from the command line.
ImageDesc parse_img_header(const HeaderBytes& bytes, std::int32_t frames);

HeaderBytes format_img_header(const ImageDesc& desc);

// The lead bytes of a number whose most significant byte comes first in the
// file, as --lead writes it (0x494D4720 gives "IMG ").
std::array<std::uint8_t, 4> lead_bytes_of(std::uint32_t lead);

// A header with a zero width or height cannot be converted.
Error check_img_header(const ImageDesc& desc);

// The warning for a data size other than width x height. The comparison is
// for equality whatever the words say, so nearly every compressed image
// draws it.
std::optional<Error> size_warning(const ImageDesc& desc);

}  // namespace dorvask
