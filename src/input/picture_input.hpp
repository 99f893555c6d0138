// The pictures a write-back encodes, one file per frame: PNG (any colour
// type and bit depth; the common ones read by a quick reader of our own, the
// rest with libpng) or binary PPM, PGM and PAM of maxval
// 255, told apart by their first bytes.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/picture.hpp"

namespace dorvask {

class PictureReader {
 public:
  virtual ~PictureReader() = default;
  const PictureInfo& info() const { return info_; }
  // The next row of pixels, or a row of count 0 once every row was given
  // (the file has then been read to its end). Errors: picture_png,
  // picture_read, picture_short, picture_trailing.
  virtual Error next_row(PictureRow& row) = 0;
  // How many frames the file holds: 1, or an animation's count. After the
  // rows of one frame, next_frame() moves to the next, whose info() may
  // differ in whether it is indexed.
  virtual std::uint32_t frame_count() const { return 1; }
  virtual Error next_frame() { return {}; }
  // Whether the file is an animation (of any number of frames).
  virtual bool animated() const { return false; }
  // Whether the reader has already taken room for every row its header
  // promises (it holds the picture's data whole): a caller may then size its
  // own buffer to the picture at once, without letting a header that
  // promises more than the file holds take more memory than the reading
  // took anyway.
  virtual bool holds_picture() const { return false; }

 protected:
  PictureInfo info_;
};

// Opens `path` and reads the picture's header. Errors: input_open,
// picture_read, picture_format, picture_png, picture_netpbm_header,
// picture_maxval, picture_depth, picture_size_range.
Result<std::unique_ptr<PictureReader>> open_picture(const std::string& path);

// The same for a file opened already, which the reader then owns and closes
// (or which is closed here on an error); `path` names it in messages.
Result<std::unique_ptr<PictureReader>> open_picture_file(std::FILE* file, const std::string& path);

// The frames of the picture at `path` as its first chunks declare them: an
// animated PNG's count, else 1 (also for a file that cannot be read, which
// open_picture() then refuses).
std::uint32_t picture_frame_count(const std::string& path);

// The readers of each format, for a file whose first `magic_size` bytes
// (the PNG signature, or the netpbm magic number) have been read already.
Result<std::unique_ptr<PictureReader>> open_png_picture(std::FILE* file, const std::string& path);
Result<std::unique_ptr<PictureReader>> open_netpbm_picture(std::FILE* file, const std::string& path, char kind);

// An animated PNG (acTL before the image data): its frames composed as the
// APNG rules say. The file is at its first chunk, after the signature.
Result<std::unique_ptr<PictureReader>> open_apng_picture(std::FILE* file, const std::string& path);

// The frame count of the acTL chunk among the chunks before the first image
// data, read from `file` at its first chunk; none without one, or where the
// chunks break off or cannot be walked (a plain PNG reader then says why).
std::optional<std::uint32_t> animation_frames(std::FILE* file);

// The bytes of a PNG stream after its signature, handed to libpng as it
// asks for them: an animation hands each frame to the PNG reader this way.
class PngSource {
 public:
  virtual ~PngSource() = default;
  // Fills all `size` bytes, or returns false (the source keeps why).
  virtual bool read(std::uint8_t* data, std::size_t size) = 0;
};

// The PNG reader on such a stream (libpng); the source outlives the reader.
Result<std::unique_ptr<PictureReader>> open_png_stream(PngSource& source, const std::string& path);

// libpng's reader of the same stream again from its first chunk.
using PngFallback = std::function<Result<std::unique_ptr<PictureReader>>()>;

// The quick reader of a common, well-formed PNG stream (src/input/png_fast.cpp
// says which): its chunks read here to its IEND, it gives what libpng gives.
// Null where it cannot be sure of that from the chunks; the stream must then
// be read again from its first chunk by libpng, which says why it refuses or
// what it takes. Where the image data turns out to be damaged after some of
// its rows were given, the reader reads on with `fallback`, past those rows,
// so that the rows and the error are libpng's still.
std::unique_ptr<PictureReader> open_png_fast(PngSource& source, PngFallback fallback);

// Closes a picture's file with the reader that reads it.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace dorvask
