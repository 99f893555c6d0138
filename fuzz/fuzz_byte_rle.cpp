// One byte run-length stream over the whole block, with any budget.
#include "decoder_target.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

// Runs unpack_byte_rle and reference_byte_rle over the same block with the same budget, so that
// fuzz_decoder can compare their cursors and output bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_decoder(
      data, size, Parameter::budget,
      [](DecoderRun& run, const BlockReader& block, IndexSink& out) {
        // The cast makes fields from 0x80000000 up negative budgets: 0xFFFFFFFF arrives as -1.
        unpack_byte_rle(run.image.width, block, out, 0, static_cast<std::int32_t>(run.parameter));
      },
      [](DecoderRun& run) {
        return reference_byte_rle(run.image, run.block(), run.out.span().size(),
                                  static_cast<std::int32_t>(run.parameter));
      });
}
