// Animations, sheets and the scale, for any small image: the APNG file is
// IHDR, PLTE, tRNS when asked for, acTL, then per frame an fcTL and its
// data (IDAT for frame 0, fdAT after), IEND, with right CRCs, sequence
// numbers 0, 1, 2, ... and each frame's data one zlib stream that inflates
// to exactly that frame's rows, enlarged; the sheet is one PNG whose rows
// are the frames tiled as a plain model tiles them. An input is
//
//   width (u8, 1 + value % 32), height (u8, 1 + value % 32), frames (u8,
//   1 + value % 12), scale (u8, 1 + value % 4), columns (u8, 0: none),
//   gap (u8, value % 4), background (u8), flags (u8: bit 0 transparency,
//   whose index is the background), then the indices
//
// little-endian; indices the input lacks are index 0.
#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes.hpp"
#include "fuzz_support.hpp"
#include "output/formats.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

namespace {

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Allocated on the first call and reused by every later run in the process; the static unique_ptr
// frees it through FreeDecompressor at exit.
libdeflate_decompressor* decompressor() {
  static const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(libdeflate_alloc_decompressor());
  return d.get();
}

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// Splits a file into its chunks in file order. The first defect aborts through check, so callers
// only get chunks whose lengths fit the file and whose CRCs match; which types appear, and where,
// is left to them.
std::vector<Chunk> chunks_of(const std::vector<std::uint8_t>& file) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  check(file.size() >= 8 && std::memcmp(file.data(), kSignature, 8) == 0, "no PNG signature");
  std::vector<Chunk> chunks;
  std::size_t at = 8;
  while (at < file.size()) {
    // Length, type and CRC take four bytes each, so even an empty chunk needs 12. Testing this
    // first keeps the length read inside the file and the next subtraction from wrapping.
    check(file.size() - at >= 12, "a chunk cut off");
    const std::uint32_t length = load_be32(file.data() + at);
    check(file.size() - at - 12 >= length, "a chunk's data cut off");
    // The CRC covers the type and the data but not the length field, hence the start at + 4 and
    // the 4 + length bytes.
    check(libdeflate_crc32(0, file.data() + at + 4, 4 + length) == load_be32(file.data() + at + 8 + length), "bad CRC");
    chunks.push_back({std::string(reinterpret_cast<const char*>(file.data() + at + 4), 4),
                      std::vector<std::uint8_t>(file.data() + at + 8, file.data() + at + 8 + length)});
    at += 12 + length;
  }
  return chunks;
}

// The stream inflated, which must be exactly `rows` of `width` indices each
// behind a filter type; returns the indices, unfiltered.
std::vector<std::uint8_t> inflate_rows(const std::vector<std::uint8_t>& stream, std::size_t width, std::size_t rows) {
  // One filter byte leads each row: 2 rows of width 3 take 8 bytes. A stream that inflates to more
  // has no room and fails, a shorter one shows in `produced`, and bytes after its end show in
  // `consumed`.
  std::vector<std::uint8_t> raw((width + 1) * rows);
  std::size_t consumed = 0;
  std::size_t produced = 0;
  check(libdeflate_zlib_decompress_ex(decompressor(), stream.data(), stream.size(), raw.data(), raw.size(), &consumed,
                                      &produced) == LIBDEFLATE_SUCCESS &&
            consumed == stream.size() && produced == raw.size(),
        "the data is not exactly the rows");
  std::vector<std::uint8_t> indices(width * rows);
  const std::vector<std::uint8_t> zeros(width, 0);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint8_t type = raw[y * (width + 1)];
    check(type <= 4, "a row's filter type is not one of PNG's five");
    std::uint8_t* row = indices.data() + y * width;
    // The filter byte is dropped here, so the rows lie packed and row - width is the row above.
    // Rows must go top to bottom, because unfilter needs the row above already undone.
    std::memcpy(row, raw.data() + y * (width + 1) + 1, width);
    unfilter(type, row, y == 0 ? zeros.data() : row - width, width);
  }
  return indices;
}

// Checks the chunks both kinds of file begin with and moves `at` past them, so the caller goes on
// at the first chunk after the palette or tRNS. Width and height are those of the finished
// picture, after scaling and tiling.
void check_head(const std::vector<Chunk>& chunks, std::size_t& at, std::uint32_t width, std::uint32_t height,
                const Rendering& rendering) {
  check(chunks.size() > at && chunks[at].type == "IHDR" && chunks[at].data.size() == 13 &&
            load_be32(chunks[at].data.data()) == width && load_be32(chunks[at].data.data() + 4) == height,
        "IHDR is not the picture's");
  ++at;
  check(chunks.size() > at && chunks[at].type == "PLTE" &&
            std::memcmp(chunks[at].data.data(), rendering.palette.data(), 768) == 0,
        "PLTE is not the palette");
  ++at;
  if (rendering.transparent) {
    // tRNS holds one entry for each index from 0 up to the transparent one, so transparent index 5
    // needs 6 bytes.
    check(chunks.size() > at && chunks[at].type == "tRNS" && chunks[at].data.size() == *rendering.transparent + 1u,
          "no tRNS");
    ++at;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FieldReader fields(data, size);
  const std::uint16_t width = static_cast<std::uint16_t>(1 + fields.u8() % 32);
  const std::uint16_t height = static_cast<std::uint16_t>(1 + fields.u8() % 32);
  const std::size_t frame_count = 1 + fields.u8() % 12;
  Rendering rendering;
  // The cast keeps the low byte: entry 52 is 260 - 256 = 4.
  for (std::size_t i = 0; i < rendering.palette.size(); ++i) rendering.palette[i] = static_cast<std::uint8_t>(i * 5);
  rendering.scale = 1 + fields.u8() % 4;
  if (const std::uint8_t columns = fields.u8(); columns != 0) rendering.sheet.columns = columns;
  rendering.sheet.gap = fields.u8() % 4;
  rendering.sheet.background = fields.u8();
  if (fields.u8() & 1) rendering.transparent = rendering.sheet.background;
  rendering.delay_ms = 70;
  // The frames below hold spans into this buffer, not copies, so it must outlive both writers'
  // runs.
  const ExactBuffer indices(fields.rest());

  std::vector<Frame> frames;
  const std::size_t per_frame = std::size_t{width} * height;
  for (std::size_t k = 0; k < frame_count; ++k) {
    Frame frame;
    frame.width = width;
    frame.height = height;
    // Clamping keeps subspan inside the buffer once the input has run out. With 2 x 2 frames and 6
    // indices, frame 0 holds 4, frame 1 holds 2 with a zero tail of 2, and frame 2 begins at 6,
    // holding none with a tail of 4.
    const std::size_t begin = std::min(k * per_frame, indices.span().size());
    const std::size_t held = std::min(per_frame, indices.span().size() - begin);
    frame.held = indices.span().subspan(begin, held);
    frame.zero_tail = per_frame - held;
    frames.push_back(frame);
  }
  // Each frame as the model enlarges it.
  const unsigned s = rendering.scale;
  const std::size_t out_width = std::size_t{width} * s;
  const std::size_t out_height = std::size_t{height} * s;
  std::vector<std::vector<std::uint8_t>> model(frame_count);
  for (std::size_t k = 0; k < frame_count; ++k) {
    for (std::size_t y = 0; y < out_height; ++y) {
      for (std::size_t x = 0; x < out_width; ++x) {
        // Integer division repeats each pixel s times both ways: at width 3 and scale 2, x = 5, y
        // = 3 reads pixel 1 * 3 + 2 = 5.
        const std::size_t pixel = (y / s) * width + x / s;
        model[k].push_back(pixel < frames[k].held.size() ? frames[k].held[pixel] : 0);
      }
    }
  }

  // The animation.
  {
    MemorySink sink;
    const auto writer = make_apng_writer(rendering, out_width * out_height);
    check(!writer->check_image(width, height, static_cast<std::int32_t>(frame_count)), "a small APNG refused");
    check(!writer->write_all(frames, sink), "the APNG writer failed");
    const std::vector<Chunk> chunks = chunks_of(sink.bytes());
    std::size_t at = 0;
    check_head(chunks, at, static_cast<std::uint32_t>(out_width), static_cast<std::uint32_t>(out_height), rendering);
    check(chunks.size() > at && chunks[at].type == "acTL" && chunks[at].data.size() == 8 &&
              load_be32(chunks[at].data.data()) == frame_count && load_be32(chunks[at].data.data() + 4) == 0,
          "acTL is not the frame count, forever");
    ++at;
    // fcTL and fdAT chunks share this one counter, while IDAT carries no number. Two frames with
    // one data chunk each give fcTL 0, IDAT, fcTL 1, fdAT 2.
    std::uint32_t sequence = 0;
    for (std::size_t k = 0; k < frame_count; ++k) {
      check(chunks.size() > at && chunks[at].type == "fcTL" && chunks[at].data.size() == 26, "no fcTL");
      const std::uint8_t* fctl = chunks[at].data.data();
      // The delay is a big-endian fraction of a second, 70 over 0x03E8 = 1000; the last two bytes
      // are the dispose and blend operations.
      const std::uint8_t rest[6] = {0, 70, 0x03, 0xE8, 0, 0};
      check(load_be32(fctl) == sequence++ && load_be32(fctl + 4) == out_width && load_be32(fctl + 8) == out_height &&
                load_be32(fctl + 12) == 0 && load_be32(fctl + 16) == 0 && std::memcmp(fctl + 20, rest, 6) == 0,
            "fcTL is not the whole picture for 70 ms, dispose none, blend source");
      ++at;
      const std::string data_type = k == 0 ? "IDAT" : "fdAT";
      std::vector<std::uint8_t> stream;
      // A frame's data may be split over several chunks, so they are joined before inflating. The
      // loop stops at the first chunk of another type, which must be the next fcTL or IEND.
      for (; at < chunks.size() && chunks[at].type == data_type; ++at) {
        if (k == 0) {
          stream.insert(stream.end(), chunks[at].data.begin(), chunks[at].data.end());
        } else {
          check(chunks[at].data.size() >= 4 && load_be32(chunks[at].data.data()) == sequence++, "fdAT out of sequence");
          // The four bytes of sequence number in front are not part of the zlib stream.
          stream.insert(stream.end(), chunks[at].data.begin() + 4, chunks[at].data.end());
        }
      }
      check(inflate_rows(stream, out_width, out_height) == model[k], "a frame is not its indices");
    }
    check(chunks.size() == at + 1 && chunks[at].type == "IEND" && chunks[at].data.empty(), "no IEND at the end");
  }

  // The sheet.
  {
    // Without a column count the model takes the smallest square that holds all frames: 5 frames
    // give 3 columns and, rounded up, 2 rows. A given count is capped at the number of frames, so
    // no column stays empty.
    std::size_t columns = 1;
    if (rendering.sheet.columns) {
      columns = std::min<std::size_t>(*rendering.sheet.columns, frame_count);
    } else {
      while (columns * columns < frame_count) ++columns;
    }
    const std::size_t rows = (frame_count + columns - 1) / columns;
    // The gap is enlarged like the pixels and lies only between tiles, not around the edge: 3
    // columns of 8 with a gap of 2 are 28 wide.
    const std::size_t gap = std::size_t{rendering.sheet.gap} * s;
    const std::size_t sheet_width = columns * out_width + (columns - 1) * gap;
    const std::size_t sheet_height = rows * out_height + (rows - 1) * gap;
    // Starting from the background leaves it in the gaps and in the cells after the last frame,
    // such as the sixth cell for 5 frames in 3 columns.
    std::vector<std::uint8_t> tiled(sheet_width * sheet_height, rendering.sheet.background);
    for (std::size_t k = 0; k < frame_count; ++k) {
      // Frames fill the sheet row by row: with 3 columns, frame 4 goes to column 1 of row 1.
      const std::size_t left = (k % columns) * (out_width + gap);
      const std::size_t top = (k / columns) * (out_height + gap);
      for (std::size_t y = 0; y < out_height; ++y) {
        std::memcpy(tiled.data() + (top + y) * sheet_width + left, model[k].data() + y * out_width, out_width);
      }
    }
    MemorySink sink;
    const auto writer = make_sheet_writer(rendering, out_width * out_height);
    check(!writer->write_all(frames, sink), "the sheet writer failed");
    const std::vector<Chunk> chunks = chunks_of(sink.bytes());
    std::size_t at = 0;
    check_head(chunks, at, static_cast<std::uint32_t>(sheet_width), static_cast<std::uint32_t>(sheet_height),
               rendering);
    std::vector<std::uint8_t> stream;
    for (; at < chunks.size() && chunks[at].type == "IDAT"; ++at) {
      stream.insert(stream.end(), chunks[at].data.begin(), chunks[at].data.end());
    }
    // IDAT must follow the head directly, so an animation chunk in a sheet fails here, as does
    // anything after IEND.
    check(chunks.size() == at + 1 && chunks[at].type == "IEND", "the sheet is not IDAT then IEND");
    check(inflate_rows(stream, sheet_width, sheet_height) == tiled, "the sheet is not its frames tiled");
  }
  return 0;
}
