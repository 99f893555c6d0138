// Animated PNG pictures for write-back from any bytes: the APNG reader's
// chunk walk, each frame's data through libpng, and the composing of the
// frames by their regions, blend and dispose operations; every frame's rows
// mapped to palette indices (the loop and its checks: picture_target.hpp).
// An input is
//
//   rules (u8, as the picture target's), the transparent index (u8), then
//   the file's bytes.
//
// A file read as an animation gives as many frames as it declares, each of
// the picture's size.
#include "picture_target.hpp"

using namespace dorvask::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FieldReader fields(data, size);
  const std::uint8_t flags = fields.u8();
  const std::uint8_t transparent = fields.u8();
  return read_picture_rows(flags, transparent, fields.rest(), PictureFrames::every);
}
