// Frame counts on any block: the counter reads only inside the block (a
// heap buffer of exactly the bytes held, the rest of the block's size read
// as zero), takes time in proportion to the block, a count it finds in the
// structure is one the decoders take, and a block shorter than its size
// (of a code with a multi-frame form) is damaged; the count alone
// (frames_shown) is the count's. An input is
//
//   code choice (u8), width (u16), height (u16), bytes past what is held
//   (u16), then the bytes held
//
// The code choice picks one of the codes below or, past them, the 16-bit
// code that follows the fields.
#include <algorithm>

#include "core/codecs.hpp"
#include "decode/dispatch.hpp"
#include "decode/frame_count.hpp"
#include "fuzz_support.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FieldReader fields(data, size);
  const std::size_t choice = fields.u8() % (std::size(kCodecCodes) + 1);
  ImageDesc image;
  image.width = fields.u16();
  image.height = fields.u16();
  const std::uint32_t past = fields.u16();
  const std::uint16_t any_code = fields.u16();
  image.compression = choice < std::size(kCodecCodes) ? kCodecCodes[choice] : any_code;
  const std::span<const std::uint8_t> held = fields.rest();
  image.data_size = static_cast<std::uint32_t>(held.size()) + past;

  const DataBlock block(ByteBuffer(held.begin(), held.end()), image.data_size);
  const FrameCount found = count_frames(image, block);
  check(found.frames >= 1, "a count below 1");
  check(frames_shown(image, BlockReader(block.held(), block.size())) == found.frames,
        "the count alone differs from the count");
  check(frame_count_basis_name(found.basis)[0] != '\0', "a basis without a name");
  if (past != 0 && found.basis != FrameCountBasis::unsupported && found.basis != FrameCountBasis::single_layout) {
    check(found.basis == FrameCountBasis::damaged, "a block shorter than its size not damaged");
  }
  switch (found.basis) {
    case FrameCountBasis::frame_table:
    case FrameCountBasis::records:
      check(found.frames >= 2, "a multi-frame form read with one frame");
      break;
    case FrameCountBasis::block_size:
    case FrameCountBasis::row_table:
      break;
    default:
      check(found.frames == 1, "a count of several frames without a structure that shows them");
      break;
  }
  ImageDesc counted = image;
  counted.frames = found.frames;
  check((find_dispatch(counted) == nullptr) == (found.basis == FrameCountBasis::unsupported),
        "a count the decoders do not take");
  return 0;
}
