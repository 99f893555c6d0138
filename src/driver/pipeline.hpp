// The steps every conversion runs, in order: read the image (header and
// block) from its input, decode it, then hand each frame to an output.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "container/img_file.hpp"
#include "core/error.hpp"
#include "core/image.hpp"
#include "decode/frame_count.hpp"
#include "input/image_input.hpp"
#include "output/files/frame_files.hpp"
#include "output/formats.hpp"

namespace dorvask {

// Where the image's description comes from.
struct ReadRequest {
  bool read_header = false;                 // the 12-byte header replaces width, height, code and size
  ImageDesc given;                          // the command line's values; its frame count is always used
  std::optional<std::uint64_t> max_pixels;  // refuse larger images before reading their block
  bool count_frames = false;                // the block's own frame count replaces given.frames
  bool rest_of_input = false;               // the block is the rest of the input, whatever given.data_size says
  bool refuse_empty_block = false;          // no byte of the block in the input is an error, not index 0
  // The seven-argument form's size warning, for every block whose size is
  // not width x height; else a note for a compressed block and a warning
  // for a stored one that holds no whole number of frames.
  bool legacy_warnings = false;
  // --frame: that frame alone of those read is kept, as an image of one.
  std::optional<std::int32_t> only_frame;
};

struct DecodedImage {
  ImageDesc image;
  FrameCount counted;  // with ReadRequest::count_frames
  DataBlock block;     // Indices may point into it
  Indices indices;
};

using WarningSink = std::function<void(const Error&)>;

// Reads the header when asked (its warnings go to `warn`), then the block,
// counts its frames when asked, and decodes it. Errors: those of the header,
// the block and the dispatch, too_many_pixels, block_empty (when asked) and
// too_many_counted_frames.
Result<DecodedImage> read_image(ImageInput& input, const ReadRequest& request, const WarningSink& warn);

// The same for an IMG file already read (read_img, with its zero side
// refused): the header's warnings and limits, then the block's checks and
// the decode, as read_image() has them. The image's frames are the
// request's unless it counts them.
Result<DecodedImage> decode_read(ImgFile file, const ReadRequest& request, const WarningSink& warn);

// Writes every frame of the image through `writer` into `files`, in order,
// then finishes them; stops at the first error, leaving to `files` what
// becomes of earlier frames. The first file's picture size goes to
// `first`, where given, as the writer reports it.
Error write_frames(const ImageDesc& image, const Indices& indices, FrameWriter& writer, FrameFiles& files,
                   PictureSize* first = nullptr);

// Writes all frames of the image into one file through the writer's
// write_all(): an animation, a sheet.
Error write_one_file(const ImageDesc& image, const Indices& indices, FrameWriter& writer, FrameFiles& files,
                     PictureSize* first = nullptr);

// The decoded image into `files` in `format`: the names checked, then
// every frame written, or all of them into one file, scaled as `rendering`
// says; the first file's picture size to `first`, where given.
Error write_image(const DecodedImage& image, const OutputFormat& format, const Rendering& rendering, FrameFiles& files,
                  PictureSize* first = nullptr);

// The whole of one image once its input is open and positioned and the
// palette is known: read, decode, check the names, write every frame. The
// image as it was read goes to `read`, where given, once it is decoded.
Error convert_image(ImageInput& input, const ReadRequest& request, const OutputFormat& format,
                    const Rendering& rendering, FrameFiles& files, const WarningSink& warn, ImageDesc* read = nullptr);

}  // namespace dorvask
