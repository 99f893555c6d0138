// The dispatch: which decoder a compression code and frame count select,
// through the codec table (core/codecs.hpp).
#pragma once

#include <span>

#include "core/codecs.hpp"
#include "core/error.hpp"
#include "core/image.hpp"
#include "decode/decoders.hpp"

namespace dorvask {

// The codec table's row for the image's code and frame count; nullptr when
// the code is unsupported with that frame count.
const Codec* find_dispatch(const ImageDesc& image);

// The layout's decoder; nullptr for stored blocks, which are their own
// indices.
Decoder decoder_for(Layout layout);

// The block's palette indices: width x height x frames of them. Errors:
// image_too_large (more than kMaxAddressable pixels), unsupported_code,
// out_of_memory.
Result<Indices> decode_image(const ImageDesc& image, const DataBlock& block);

// What decoding a block we wrote shows, as the game's own decoder would
// meet it: the pixels exact, with every read inside the block and every
// write inside the frames, or the first of these that fails.
enum class DecodeCheck : std::uint8_t { exact, reads_past_block, writes_past_frames, differs };

// `block`, as the whole data block of `image` (its size the data size),
// decoded with the decoder carrying on past a full output as the game's
// does: the check a written block passes. A block that leaves pixels
// unwritten differs, whatever they would be.
//
// A block in one run-length stream with `marks` noted in it is checked on
// up to `threads` threads, the stretches between the marks at once, with
// the same verdict.
DecodeCheck decodes_to(const ImageDesc& image, std::span<const std::uint8_t> block,
                       std::span<const std::uint8_t> expected, unsigned threads = 1,
                       std::span<const StreamMark> marks = {});

// The image's decoder applied to `out` as decode_image applies it, with the
// bytes it leaves set to 0; false when the key has no decoder (stored or
// unsupported).
bool run_decoder(const ImageDesc& image, const BlockReader& block, std::span<std::uint8_t> out);

}  // namespace dorvask
