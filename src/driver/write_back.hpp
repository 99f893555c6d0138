// Write-back: pictures, one per frame, encoded into an IMG file (or a raw
// block) that decodes back to exactly their indices.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <array>

#include "core/error.hpp"
#include "core/image.hpp"
#include "driver/command_line.hpp"
#include "driver/pipeline.hpp"
#include "encode/colour_match.hpp"
#include "encode/encode.hpp"

namespace dorvask {

// The pictures the operands name, in frame order: the inputs as listed, or
// with --pattern the names for --start-number and on, up to the first that
// does not exist. Error: encode_no_frames.
Result<std::vector<std::string>> picture_names(const CommandLine& command);

// What --like takes from the original IMG file.
struct Original {
  std::string path;
  ImageDesc image;  // lead bytes, width, height, code and frames
};

// How the options map the pictures' colours to the palette's indices.
MatchRules match_rules(const Options& options, const Palette& palette);

// The block written to `path` through a temporary file, behind a header of
// `image` with these lead bytes unless `raw`.
Error write_encoded(const std::string& path, const ImageDesc& image, const EncodedBlock& block,
                    const std::array<std::uint8_t, 4>& lead_bytes, bool raw, bool make_folders);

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

// The whole write-back; `note` receives the --verbose lines.
Error write_back(const CommandLine& command, const WarningSink& note);

}  // namespace dorvask
