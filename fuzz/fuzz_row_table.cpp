// Row-offset tables. The parameter is the data size the decoder is told,
// which is also its budget; the dispatch passes the block's size, but the
// decoder must stay inside the block whatever it is told.
#include "decoder_target.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_decoder(
      data, size,
      [](DecoderRun& run, OutputWriter& out, const BlockReader& block) {
        run.state.data_size = run.parameter;
        return unpack_row_table(run.state, out, block, static_cast<std::int32_t>(run.parameter));
      },
      [](DecoderRun& run) {
        return reference_row_table(run.state, run.block.span(), run.out.span().size(),
                                   static_cast<std::int32_t>(run.parameter));
      });
}
