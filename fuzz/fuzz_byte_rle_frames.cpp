// Framed byte run-length streams: a frame table, then one stream per frame.
#include "decoder_target.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_decoder(
      data, size,
      [](DecoderRun& run, OutputWriter& out, const BlockReader& block) {
        return unpack_byte_rle_frames(run.state, out, block);
      },
      [](DecoderRun& run) { return reference_byte_rle_frames(run.state, run.block.span(), run.out.span().size()); });
}
