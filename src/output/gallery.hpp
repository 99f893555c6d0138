// The gallery of a batch: one HTML page beside the outputs that shows each
// converted file as a thumbnail, grouped by folder, and lists the files
// that failed with their messages. The page needs nothing but itself and
// the pictures next to it: no script, no style sheet or font from
// elsewhere, links relative to its own folder so that it opens from the
// file system as well as from any server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "output/frame.hpp"

namespace dorvask {

// One input of the batch, one row of the gallery's table. What a row says
// of a converted file is what --info --json says of it, with the frame
// count as the batch converted them.
struct GalleryEntry {
  std::string input;  // the input's path as the batch names it
  // Converted: the first output's path below the page's folder, '/' between
  // folders. Empty for a file that failed.
  std::string picture;
  std::int32_t files = 0;   // output files written for the input
  std::uint32_t width = 0;  // the image's, as its header gives them
  std::uint32_t height = 0;
  // The first output's own pixels, which may differ from the image's (a
  // sheet of frames, an enlarged picture); 0 where unknown.
  std::uint32_t picture_width = 0;
  std::uint32_t picture_height = 0;
  std::string code;    // as --info --json writes it: "0x2"
  std::string family;  // "row table", ...
  std::int32_t frames = 0;
  bool size_warning = false;
  std::string error;  // the message of a file that failed, without its last newline
};

// The page for the entries, in their order within each folder; folders in
// byte order of their names. The same entries give the same bytes.
std::string gallery_page(const std::vector<GalleryEntry>& entries);

// The page written to `path` as every output is: under a temporary name
// first, renamed onto `path` once complete. Errors output_open and
// output_write naming `path`.
Error write_gallery(const std::string& path, const std::vector<GalleryEntry>& entries);

// The width and height a PNG file's header gives, or none for a file that
// cannot be read or does not start as a PNG file: for outputs a batch keeps
// from an earlier run (a writer reports the size of those it writes).
std::optional<PictureSize> png_size(const std::string& path);

// Each byte of `path` but letters, digits, "-._~" and '/' as %XX: a
// relative URL that names the file's exact bytes, whatever they are.
std::string percent_encoded(const std::string& path);

// Text for HTML: bytes outside well-formed UTF-8 and control characters
// as U+FFFD, and & < > " ' as references, so that the text is safe in an
// element and in a quoted attribute and the page is well-formed XML too.
std::string html_text(const std::string& text);

}  // namespace dorvask
