// The one-file write-back: pictures, one per frame, encoded into an IMG
// file (or a raw block) that decodes back to exactly their indices, on the
// steps of driver/write_back_pipeline.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "driver/read_pictures.hpp"
#include "driver/run_context.hpp"
#include "encode/colour_match.hpp"
#include "input/palette.hpp"

namespace dorvask {

struct WriteBackRequest {
  // The words before the operands, as given: the refusal of operands in an
  // order not meant gives the command line that was.
  std::vector<std::string> option_words;
  // The output, then the pictures in frame order (with `pattern`, the
  // pattern that names them).
  std::vector<std::string> operands;
  bool pattern = false;
  std::int64_t start_number = 0;
  std::optional<std::string> like;    // the IMG file whose form the output takes
  std::optional<std::uint16_t> code;  // none: the smallest block
  bool code_given = false;            // --encode, as against the code --like brings
  std::optional<std::uint32_t> lead;
  bool raw = false;    // a raw block, no header
  bool force = false;  // replace an output that is not what the write-back writes
  bool quiet = false;
  bool verbose = false;
  MatchRules rules;  // the palette is the run's, once read
  PictureForm form;
  // For the command line that converts the file back: the options as given.
  PaletteBits palette_bits = PaletteBits::eight;
  bool gap_given = false;
};

// The pictures the operands name, in frame order: the inputs as listed, or
// with --pattern the names for --start-number and on, up to the first that
// does not exist. Error: encode_no_frames.
Result<std::vector<std::string>> picture_names(const WriteBackRequest& request);

// The whole write-back; its --verbose lines are reported in the run's voice.
Error write_back(const WriteBackRequest& request, RunContext& run);

}  // namespace dorvask
