// Multi-frame sparse records: a table of record offsets, each record rows of
// zero runs and literal stretches.
#include "decoder_target.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_decoder(
      data, size, Parameter::data_size,
      [](DecoderRun& run, const BlockReader& block, IndexSink& out) { unpack_sparse_frames(run.image, block, out); },
      [](DecoderRun& run) { return reference_sparse_frames(run.image, run.block(), run.out.span().size()); });
}
