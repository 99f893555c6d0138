// Row-offset tables. The parameter is the block's data size, which is also
// the decoder's budget and its measure of last resort.
#include "decoder_target.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_decoder(
      data, size, Parameter::data_size,
      [](DecoderRun& run, const BlockReader& block, IndexSink& out) { unpack_row_table(run.image, block, out); },
      [](DecoderRun& run) { return reference_row_table(run.image, run.block(), run.out.span().size()); });
}
