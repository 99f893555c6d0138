// The steps every write-back runs, in order, as driver/pipeline.hpp has the
// conversion's: the original read (--like), the pictures read back to
// indices (driver/read_pictures.hpp) with the colours matched as the
// options say, the block encoded and checked against the game's decoder,
// and the IMG file written (container/img_file.hpp). The one-file and the
// batch write-back both run on them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/error.hpp"
#include "core/image.hpp"
#include "encode/colour_match.hpp"
#include "encode/encode.hpp"

namespace dorvask {

// What --like takes from the original IMG file.
struct Original {
  std::string path;
  ImageDesc image;  // lead bytes, width, height, code and frames
};

// The IMG file at `path` as --like reads it, its frames counted from its
// block. Errors: those of opening and reading it, like_not_file (a folder,
// a device), like_picture, like_header_read, like_zero_side, like_too_large.
Result<Original> read_original(const std::string& path);

// The block for `image`'s indices (width x height x frames of them) in
// `code`, or without one in the code that gives the smallest block showing
// the frame count; decoded again and compared with the indices, as the
// game's decoder would read it, before it is returned. Errors: those of
// the encoders, encode_auto_none and those of the round trip.
Result<EncodedBlock> encode_checked(const ImageDesc& image, std::span<const std::uint8_t> indices, Container container,
                                    std::optional<std::uint16_t> code);

// The block written to `path` through a temporary file, behind a header of
// `image` with these lead bytes unless `raw`.
Error write_encoded(const std::string& path, const ImageDesc& image, const EncodedBlock& block,
                    const std::array<std::uint8_t, 4>& lead_bytes, bool raw, bool make_folders);

}  // namespace dorvask
