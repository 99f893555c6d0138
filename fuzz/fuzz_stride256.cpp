// Rows stored 256 bytes apart.
#include "decoder_target.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_decoder(
      data, size,
      [](DecoderRun& run, OutputWriter& out, const BlockReader& block) {
        return unpack_stride256(run.state, out, block);
      },
      [](DecoderRun& run) { return reference_stride256(run.state, run.block.span(), run.out.span().size()); });
}
