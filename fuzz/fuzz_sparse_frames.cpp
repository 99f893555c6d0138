// Multi-frame sparse records: a table of record offsets, each record rows of
// zero runs and literal stretches.
#include "decoder_target.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_decoder(
      data, size,
      [](DecoderRun& run, OutputWriter& out, const BlockReader& block) {
        return unpack_sparse_frames(run.state, out, block);
      },
      [](DecoderRun& run) { return reference_sparse_frames(run.state, run.block.span(), run.out.span().size()); });
}
