// Rows stored 256 bytes apart.
#include "decoder_target.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

// Runs one fuzz input through unpack_stride256 and gives fuzz_decoder reference_stride256 as a
// second lambda, called with the run's image, block and output size.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_decoder(
      data, size, Parameter::data_size,
      [](DecoderRun& run, const BlockReader& block, IndexSink& out) { unpack_stride256(run.image, block, out); },
      [](DecoderRun& run) { return reference_stride256(run.image, run.block(), run.out.span().size()); });
}
