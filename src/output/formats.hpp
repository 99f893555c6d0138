// The output formats behind one small interface, and the table that names
// them. A writer is made once per run and writes every frame of it, so that
// buffers and compressor state are set up once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/image.hpp"
#include "output/files/byte_sink.hpp"
#include "output/frame.hpp"

namespace dorvask {

// The grid of a sprite sheet: cells left to right, then down.
struct SheetLayout {
  std::optional<std::uint32_t> columns;  // none: as square as the frame count allows
  std::uint32_t gap = 0;                 // pixels between cells, before any scale
  std::uint8_t background = 0;           // the index of the gaps and the empty cells
};

// PNG's row filters as a picture's rows take them: one type for every row
// (none, sub, up, average, Paeth), per row the type whose bytes read as
// signed have the smallest sum of magnitudes (minsum), each stripe of rows
// compressed with none, sub, up, Paeth and minsum and the smallest kept
// (trial), or the one of none, minsum and sub whose compressed size a quick
// estimate finds smallest, compressed once (automatic, "auto").
enum class PngFilter : std::uint8_t { none, sub, up, average, paeth, minsum, trial, automatic };

// The highest level --png-level takes as a number.
inline constexpr int kPngLevelHighest = 12;
// --png-level=max: level kPngLevelOfMax and, unless a filter is asked for,
// trials.
inline constexpr int kPngLevelMax = 13;
// The level --png-level=max compresses at, with the filters by trial. On
// the real-art corpus level 12 makes the files 0.3 % smaller than 11 in about
// a quarter more time, where level 11 already beats the optimiser it is
// measured against; level 10 would lose a further 0.4 %, about all of that
// margin.
inline constexpr int kPngLevelOfMax = 11;

// How the frames of a run look, the same for each of them.
struct Rendering {
  Palette palette{};                        // as shown, after the palette depth
  std::optional<std::uint8_t> transparent;  // PNG: the index made fully transparent
  std::optional<int> png_level;             // PNG: the compression level (or kPngLevelMax), else by frame size
  std::optional<PngFilter> png_filter;      // PNG: the row filters, else by level
  // PNG: the palette cut after the highest index a frame uses, and the
  // smallest bit depth that holds it; else all 256 entries at depth 8.
  bool png_compact = false;
  bool batch = false;            // PNG: one of many files converted in one process, which sets the default level
  unsigned threads = 1;          // threads for a large frame: PNG compression, PPM output
  unsigned scale = 1;            // every output enlarged by this whole factor
  std::uint16_t delay_ms = 100;  // APNG: how long each frame shows
  SheetLayout sheet{};           // sheets: the grid
};

class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  // Writes one whole file's worth for the frame. Errors: output_write with
  // the sink's errno (the caller names the file), out_of_memory.
  virtual Error write(const Frame& frame, ByteSink& sink) = 0;
  // Whether the format can hold frames of this size at all, asked before
  // any file is opened.
  virtual Error check(std::uint16_t width, std::uint16_t height) const {
    (void)width;
    (void)height;
    return {};
  }
  // The same for an image of `frames` such frames: a format that puts them
  // all in one picture (a sheet) may find that picture too large.
  virtual Error check_image(std::uint16_t width, std::uint16_t height, std::int32_t frames) const {
    (void)frames;
    return check(width, height);
  }
  // The width and height of the picture in the file written last, as the
  // file gives them: a frame as scaled, a sheet's whole grid, an
  // animation's frames; 0 x 0 before the first.
  virtual PictureSize written_size() const { return written_; }
  // Writes every frame of an image into one file. Formats that hold one
  // frame a file never get more than one here; streaming ones write each
  // in turn; an animation or a sheet needs them all at once.
  virtual Error write_all(std::span<const Frame> frames, ByteSink& sink) {
    for (const Frame& frame : frames) {
      if (Error error = write(frame, sink)) return error;
    }
    return {};
  }

 protected:
  PictureSize written_;  // what written_size() reports, set by a writer of files
};

enum class Format : std::uint8_t { ppm, png, apng, sheet };

struct OutputFormat {
  Format format;
  const char* name;       // as --format names it; none for sheets, which --sheet asks for
  const char* extension;  // of batch outputs
  // Whether frames may follow each other in one stream (netpbm's
  // multi-image files); PNG holds one frame per file.
  bool streams_frames;
  // Whether all frames of an image go into one file through write_all():
  // an animation, a sheet.
  bool one_file;
  // `largest_frame` is the most pixels one frame has, to size buffers.
  std::unique_ptr<FrameWriter> (*make)(const Rendering& rendering, std::size_t largest_frame);
};

const OutputFormat& output_format(Format format);
// Whether a web browser shows the format's files as pictures: those a
// gallery page can show.
bool browsers_show(const OutputFormat& format);
// The --format options of those formats: "--format=png or --format=...".
std::string browser_format_options();
// The names --format takes, in the table's order, `between` each two and
// `last` before the last one: ("|", "|") gives "ppm|png|apng".
std::string output_format_names(std::string_view between, std::string_view last);
// nullptr for a name no format has.
const OutputFormat* find_output_format(std::string_view name);
// The same by extension with its dot, in lower case (".png").
const OutputFormat* find_output_extension(std::string_view extension);

// The writers themselves, one file each.
std::unique_ptr<FrameWriter> make_ppm_writer(const Rendering& rendering, std::size_t largest_frame);
std::unique_ptr<FrameWriter> make_png_writer(const Rendering& rendering, std::size_t largest_frame);
// All frames of an image in one animated PNG, and tiled into one PNG.
std::unique_ptr<FrameWriter> make_apng_writer(const Rendering& rendering, std::size_t largest_frame);
std::unique_ptr<FrameWriter> make_sheet_writer(const Rendering& rendering, std::size_t largest_frame);

// The scale, a step any writer can take: the frame enlarged `scale` times
// (nearest neighbour, so indices stay exact) into `into`, every pixel held.
// The caller has checked the size (output/picture_size.hpp).
Frame scale_frame(const Frame& frame, unsigned scale, ByteBuffer& into);

// The same into a picture of rows `stride` bytes apart, from `at`: a sheet's
// cell. Pixels the frame does not hold are index 0, as in every output.
void scale_into(const Frame& frame, unsigned scale, std::uint8_t* at, std::size_t stride);

// The same in front of a writer of one frame a file: each frame scaled
// before `inner` gets it. `scale` 1 returns `inner` itself. The formats
// that hold every frame in one file (one_file) scale each frame as they
// take it, from the rendering's scale, so that no image is held scaled
// whole.
std::unique_ptr<FrameWriter> scaled_writer(std::unique_ptr<FrameWriter> inner, unsigned scale);

// A PNG frame's rows are compressed in stripes of about this many bytes
// (whole rows, at least one): large enough that a stripe boundary costs a
// small part of a per cent of the file against one stream, small enough to
// give a 4096 x 4096 frame 16 stripes to spread over the processors.
inline constexpr std::size_t kPngStripeBytes = std::size_t{1} << 20;

// The PNG compression level when none is asked for, chosen by measurement
// on the real-art corpus against netpbm, Pillow and ImageMagick
// (bench/png_corpus.sh and bench/png_compare.sh, figures in
// bench/RESULTS.md). A conversion of one file in its own process spends
// about half its time starting: level 1, with the row filters chosen by
// auto, is the level at which its file still comes out smaller than every
// peer's while the run is about three times as fast as the fastest of them.
// A batch starts once for all its files, and affords level 6, whose files
// are smaller again. From 2048 x 2048 on a frame is four stripes or more,
// compressed several at once, which leaves room for level 7 in either.
inline constexpr int kPngDefaultLevel = 1;
inline constexpr int kPngBatchLevel = 6;
inline constexpr int kPngLargeFrameLevel = 7;
inline constexpr std::uint32_t kPngLargeFrameSide = 2048;
inline constexpr std::uint64_t kPngLargeFramePixels = std::uint64_t{kPngLargeFrameSide} * kPngLargeFrameSide;
// Filters tried for a stripe compressed above this level are compared at
// it: on the corpus its choices make smaller files than comparisons at level
// 6, at half their cost.
inline constexpr int kPngTrialLevel = 3;

constexpr int default_png_level(std::uint64_t frame_pixels, bool batch) {
  if (frame_pixels >= kPngLargeFramePixels) return kPngLargeFrameLevel;
  return batch ? kPngBatchLevel : kPngDefaultLevel;
}

// The row filters when none is asked for, by the level (kPngLevelMax
// included), chosen by measurement on the real-art corpus
// (bench/png_corpus.sh, figures in bench/RESULTS.md).
PngFilter default_png_filter(int level);

// The names --png-filter takes, in PngFilter's order.
inline constexpr const char* kPngFilterNames[] = {"none", "sub", "up", "average", "paeth", "minsum", "trial", "auto"};
// The same with another stripe size, so that tests and fuzzing reach many
// stripes with small frames.
std::unique_ptr<FrameWriter> make_png_writer(const Rendering& rendering, std::size_t largest_frame,
                                             std::size_t stripe_bytes);

}  // namespace dorvask
