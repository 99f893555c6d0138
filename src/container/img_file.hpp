// The IMG file, both ways: its header read and written, the file read as
// header, block and frame count, and written back whole.
//
// The layout, little-endian throughout:
//
//   offset  bytes  field
//        0      4  lead bytes: not interpreted; a file written back keeps
//                  its original's unless asked otherwise
//        4      2  width
//        6      2  height
//        8      2  compression code (core/codecs.hpp names each)
//       10      2  data size: the block's length in bytes
//       12      *  the data block, in the layout its code names (each
//                  decoder in decode/ describes its own)
//
// The header says nothing of frames: their count comes from the block's
// own structure (decode/frame_count.hpp) or from the command line. A file
// that ends before its block does holds a short block, whose missing bytes
// read as index 0; bytes after the block are never read. A raw block is
// the same block with no header, cut out of any file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/image.hpp"
#include "core/picture.hpp"
#include "decode/frame_count.hpp"
#include "input/image_input.hpp"

namespace dorvask {

// --- The header -------------------------------------------------------------

// The header's fields; `frames` is left as the caller gives it, since the
// header holds no frame count.
ImageDesc parse_img_header(const HeaderBytes& bytes, std::int32_t frames);

HeaderBytes format_img_header(const ImageDesc& desc);

// The lead bytes of a number whose most significant byte comes first in the
// file, as --lead writes it (0x494D4720 gives "IMG ").
std::array<std::uint8_t, 4> lead_bytes_of(std::uint32_t lead);

// A header with a zero width or height cannot be converted: error
// header_zero_side.
Error check_img_header(const ImageDesc& desc);

// The warning for a data size other than width x height. The comparison is
// for equality whatever the words say, so nearly every compressed image
// draws it.
std::optional<Error> size_warning(const ImageDesc& desc);

// --- Reading ----------------------------------------------------------------

// An IMG file as read: its header, the block the header's size names, and
// the frames the block shows.
struct ImgFile {
  ImageDesc image;  // the header's; its frames as counted, or as given
  // The file starts as a picture (PNG, netpbm) rather than an IMG header:
  // nothing else is read, and `image` means nothing.
  std::optional<PictureFormat> picture;
  DataBlock block;
  FrameCount counted;  // with ImgReading::count_frames
};

// How a form reads the file; each form words the errors its own way.
struct ImgReading {
  std::int32_t frames = 1;     // the image's frames where the block's are not counted
  bool count_frames = true;    // the block's frame count replaces `frames`
  bool tell_pictures = false;  // a picture's first bytes end the read with ImgFile::picture
  bool refuse_zero_side = true;
  // Sees the header before the block is read (its warnings, its limits);
  // an error it returns ends the read.
  std::function<Error(const ImageDesc&)> check_header;
};

// Reads the header, checks it, reads the block and counts its frames, as
// `how` says. Errors: header_read (the system's error, or the end of the
// input), header_zero_side, check_header's, and those of the block
// (ImageInput::read_block).
Result<ImgFile> read_img(ImageInput& input, const ImgReading& how);

// A raw block of the image `given` describes (its frames as given unless
// counted), from where the input stands: given.data_size bytes, or with
// `rest_of_input` all the input still holds; then as read_img() from
// check_header on (`how.frames`, `tell_pictures` and `refuse_zero_side`
// mean nothing here). Errors: check_header's and those of the block
// (ImageInput::read_block, read_rest).
Result<ImgFile> read_raw_block(ImageInput& input, const ImageDesc& given, bool rest_of_input, const ImgReading& how);

// The same as read_img() for the file at `path`, opened as a file of a batch
// (ImageInput::open_file) and closed again; its errors come first.
Result<ImgFile> read_img_file(const std::string& path, const ImgReading& how);

// --- Writing ----------------------------------------------------------------

// The whole IMG file in memory: the header `image` gives (its lead bytes,
// width, height and code; the data size is the block's), then `block`.
std::vector<std::uint8_t> img_file_bytes(const ImageDesc& image, std::span<const std::uint8_t> block);

// `block` written to `path` through a temporary file that is renamed onto it
// once complete (output/files/temp_file.hpp), behind the header `image`
// gives (its lead bytes, width, height and code; the data size is the
// block's) unless `raw`. With `make_folders`, the folders on the way are
// made. Errors: output_open, output_write, output_not_whole naming `path`.
Error write_img_file(const std::string& path, const ImageDesc& image, std::span<const std::uint8_t> block, bool raw,
                     bool make_folders);

// The header of the regular file at `path` where the file is like one the
// write-back writes: no picture, and a header that could be the program's
// own (width and height not 0, a code the converter decodes, a block that
// fits in the file); none for anything else.
std::optional<ImageDesc> img_like_header(const std::string& path);

// Whether an IMG file (or with `raw` a raw block) may replace what stands
// at `path` without being forced: nothing, something that is no regular
// file (a device, a pipe), an empty file, or a file like the one written:
// an IMG file, or for a raw block, which carries no mark of its own, any
// file. Error encode_output_not_img otherwise.
Error check_replaceable(const std::string& path, bool raw);

}  // namespace dorvask
