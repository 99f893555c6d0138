// The batch write-back: the pictures a batch conversion wrote for a folder
// of IMG files, edited or not, put back into a copy of that folder (or into
// it, with --in-place).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/common.hpp"
#include "driver/read_pictures.hpp"
#include "driver/run_context.hpp"
#include "encode/colour_match.hpp"

namespace dorvask {

struct BatchWriteBackRequest {
  std::vector<std::string> pictures;   // files and folders of pictures
  std::string data;                    // the folder of the original IMG files
  std::optional<std::string> out_dir;  // the folder written; none: DATA itself
  bool in_place = false;               // the output folder may be the originals' own
  bool changed_only = false;           // only the files whose pictures changed are written
  std::optional<std::uint16_t> code;   // with code_given, --encode's (none: the smallest block)
  bool code_given = false;
  std::optional<unsigned> jobs;
  bool json = false;
  bool quiet = false;
  bool verbose = false;
  MatchRules rules;  // the palette is the run's, once read
  PictureForm form;
  const OutputFormat* format = nullptr;  // the pictures' (their extension, one file for all frames or not)
};

// `--batch --like=DATA --out-dir=MOD PICTURES...`: each IMG file under
// DATA takes back the pictures the batch conversion would have written
// for it under PICTURES, by the same name rule. A file whose pictures hold
// its own indices is copied byte for byte; one whose pictures differ is
// written like it (code, lead bytes, frame count, size) through the
// one-file write-back's checks. Returns the process exit status: 1 when
// any file failed.
int run_batch_write_back(const BatchWriteBackRequest& request, RunContext& run);

}  // namespace dorvask
