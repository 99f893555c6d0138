// The batch write-back: the pictures a batch conversion wrote for a folder
// of IMG files, edited or not, put back into a copy of that folder (or into
// it, with --in-place).
#pragma once

#include "driver/command_line.hpp"
#include "driver/run_context.hpp"

namespace dorvask {

// `--batch --like=DATA --out-dir=MOD PICTURES...`: each IMG file under
// DATA takes back the pictures the batch conversion would have written
// for it under PICTURES, by the same name rule. A file whose pictures hold
// its own indices is copied byte for byte; one whose pictures differ is
// written like it (code, lead bytes, frame count, size) through the
// one-file write-back's checks. Returns the process exit status: 1 when
// any file failed.
int run_batch_write_back(const CommandLine& command, RunContext& run);

}  // namespace dorvask
