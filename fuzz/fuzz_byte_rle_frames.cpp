// Framed byte run-length streams: a frame table, then one stream per frame.
#include "decoder_target.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_decoder(
      data, size, Parameter::data_size,
      [](DecoderRun& run, const BlockReader& block, IndexSink& out) { unpack_byte_rle_frames(run.image, block, out); },
      [](DecoderRun& run) { return reference_byte_rle_frames(run.image, run.block(), run.out.span().size()); });
}
