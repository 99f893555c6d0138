// Writes the seed inputs of every fuzz target, made from valid images by the
// project's encoders, into <folder>/<target>/seed-<name>. The committed
// corpus started from these; run it again after a format change.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <libdeflate.h>

#include "core/bytes.hpp"
#include "core/codecs.hpp"
#include "encode/encode.hpp"
#include "fixtures.hpp"
#include "output/files/byte_sink.hpp"
#include "output/formats.hpp"
#include "support/png_support.hpp"

using namespace dorvask;
using namespace dorvask::encode;

namespace {

// Makes small images from fixed arithmetic, passes them through an encoder or a container built by
// hand, puts the target's own fields in front and writes the result as one seed file. Data runs
// from picture() through flatten() or mixed_table() to an encoder, then through one of the input
// builders to write_seed(). The root folder below is the one piece of state the groups of seeds
// share, so main() sets it before calling them; otherwise they do not depend on one another. No
// clock or random source takes part, so the pixels are the same on each run.
std::filesystem::path g_root;

// Keeps the low 16 bits, low byte first, which is the order FieldReader::u16 reads. A larger value
// is cut without notice, so 65536 would be written as 0.
void put16(Bytes& out, std::uint32_t value) { append_le16(out, static_cast<std::uint16_t>(value)); }
void put32(Bytes& out, std::uint32_t value) { append_le32(out, value); }

// Creates the target's folder if it is not there yet and replaces a seed of the same name, so
// names must differ within one target. Binary mode keeps Windows from turning a 0x0A byte into two
// bytes.
void write_seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::filesystem::path folder = g_root / target;
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / ("seed-" + name), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A decoder target's input: its fields, then the block.
Bytes decoder_input(std::uint16_t width, std::uint16_t height, std::int16_t frames, std::uint32_t parameter,
                    const Bytes& block) {
  // The fields take 2 + 2 + 2 + 4 = 10 bytes and the block starts right after them. A change of
  // order or width here must be matched by the target's reader, since nothing in the input marks
  // where a field begins.
  Bytes out;
  put16(out, width);
  put16(out, height);
  // The cast keeps the two's complement bits, so a negative count comes back unchanged when the
  // reader casts to a signed 16-bit value.
  put16(out, static_cast<std::uint16_t>(frames));
  put32(out, parameter);
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

// The read-path target's input: the command line's numbers, then the file.
Bytes read_path_input(std::int16_t frames, std::uint16_t width, std::uint16_t height, std::uint16_t compression,
                      std::uint32_t size, const Bytes& file) {
  // The frame count comes first here, unlike in decoder_input(), and the fields take 12 bytes.
  // LLVMFuzzerTestOneInput of the read-path target reads them in just this order.
  Bytes out;
  // A negative count is an offset into the file: -4 is stored as 0xFFFC and becomes -4 again
  // through the target's cast to int16_t.
  put16(out, static_cast<std::uint16_t>(frames));
  put16(out, width);
  put16(out, height);
  put16(out, compression);
  put32(out, size);
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

// A small picture with flat areas, gradients and noise, so that every
// encoder emits runs and literals of several lengths.
Rows picture(std::uint16_t width, std::uint16_t height, unsigned seed) {
  // Rows are width bytes each and start as zeros. The arithmetic below is unsigned, so its
  // overflow wraps by definition and gives the same picture on every platform.
  Rows rows(height, Bytes(width));
  unsigned noise = seed * 2654435761u + 1;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      // The generator steps at every pixel, also where its value goes unused, so the noise at a
      // position depends on the seed, the width and the position, not on which branches ran before
      // it.
      noise = noise * 1103515245u + 12345u;
      std::uint8_t value;
      // Rows 0, 4, 8 and so on are all zero, which gives zero runs as long as the row. The other
      // rows are split in thirds: at width 12, columns 0 to 3 are flat, 4 to 7 a gradient and 8 to
      // 11 noise. At width 1 both limits are 0, so the pixel is noise.
      if (y % 4 == 0) {
        value = 0;
      } else if (x < width / 3) {
        value = static_cast<std::uint8_t>(seed + y);
      } else if (x < 2 * width / 3) {
        value = static_cast<std::uint8_t>(x * 7 + y);
      } else {
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods; the lowest one merely alternates.
        value = static_cast<std::uint8_t>(noise >> 24);
      }
      rows[y][x] = value;
    }
  }
  return rows;
}

std::vector<Rows> pictures(std::uint16_t width, std::uint16_t height, int count) {
  std::vector<Rows> frames;
  // The seeds are 3, 20, 37 and so on, so successive frames differ in their flat and noisy parts,
  // while the zero rows and the gradient are the same in all of them.
  for (int i = 0; i < count; ++i) frames.push_back(picture(width, height, 17u * static_cast<unsigned>(i) + 3));
  return frames;
}

std::vector<Bytes> flat_frames(const std::vector<Rows>& frames) {
  std::vector<Bytes> out;
  for (const Rows& rows : frames) out.push_back(flatten(rows));
  return out;
}

// Alternates raw and run-length rows, and repeats some rows so that the
// encoder shares their data between entries.
std::vector<TableFrame> mixed_table(std::uint16_t width, std::uint16_t height, int count) {
  std::vector<TableFrame> frames;
  for (const Rows& rows : pictures(width, height, count)) {
    TableFrame frame;
    for (std::size_t y = 0; y < rows.size(); ++y) {
      // Row 2 repeats row 1 and row 5 repeats row 4. The remainder 2 implies y is at least 2, so y
      // - 1 cannot fall below the first row.
      const Bytes& row = y % 3 == 2 ? rows[y - 1] : rows[y];
      frame.push_back({row, y % 2 == 0 ? RowKind::word_rle : RowKind::raw});
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

void byte_rle_seeds() {
  for (const auto& [w, h] : {std::pair<std::uint16_t, std::uint16_t>{16, 8}, {100, 3}, {3, 5}}) {
    // The width serves as the picture's seed too, so the three sizes get different content. The
    // block's size goes into the parameter field.
    const Bytes block = byte_rle(flatten(picture(w, h, w)), w);
    const std::string name = std::to_string(w) + "x" + std::to_string(h);
    write_seed("byte_rle", name, decoder_input(w, h, 1, static_cast<std::uint32_t>(block.size()), block));
  }
  const std::vector<Rows> frames = pictures(12, 6, 3);
  const Bytes framed = held(byte_rle_frames(flat_frames(frames), 12));
  write_seed("byte_rle_frames", "12x6x3", decoder_input(12, 6, 3, 0, framed));
  // 31 tiny frames of 4 x 2 exercise a long series of frames at little cost: 248 pixels in all,
  // far below kMaxOutput.
  write_seed("byte_rle_frames", "4x2x31",
             decoder_input(4, 2, 31, 0, held(byte_rle_frames(flat_frames(pictures(4, 2, 31)), 4))));
}

void row_table_seeds() {
  const Bytes single = held(row_table(mixed_table(10, 6, 1), 10, true));
  // The parameter must be the block's real size here, since the row-table decoder takes it as its
  // budget. A 0, as the stride and sparse seeds pass, would not describe this block.
  write_seed("row_table", "10x6-shared", decoder_input(10, 6, 1, static_cast<std::uint32_t>(single.size()), single));
  const Bytes multi = held(row_table(mixed_table(8, 4, 3), 8, true));
  write_seed("row_table", "8x4x3-shared", decoder_input(8, 4, 3, static_cast<std::uint32_t>(multi.size()), multi));
  const Bytes rle = held(row_table(table_frames({picture(40, 3, 5)}, RowKind::word_rle), 40, false));
  write_seed("row_table", "40x3-rle", decoder_input(40, 3, 1, static_cast<std::uint32_t>(rle.size()), rle));
}

void stride_and_sparse_seeds() {
  const Bytes stride = held(stride256(flatten(picture(20, 4, 9)), 20, 4));
  write_seed("stride256", "20x4", decoder_input(20, 4, 1, 0, stride));
  // Filled by hand with 600 equal bytes rather than encoded: with rows 256 bytes apart, a second
  // row of 300 would begin inside the first and run from byte 256 to 555, still within the block.
  write_seed("stride256", "300x2", decoder_input(300, 2, 1, 0, Bytes(600, 0x5A)));
  const Bytes sparse = held(sparse_frames(pictures(9, 5, 3)));
  write_seed("sparse_frames", "9x5x3", decoder_input(9, 5, 3, 0, sparse));
}

// Paths of every kind of UTF-8 sequence, well-formed or not.
void json_path_seeds() {
  const std::pair<const char*, std::string> paths[] = {
      {"plain", "in/walk.img"},
      {"escapes", "q\"b\\n\nt\t\x01\x7F.img"},
      {"utf8", "caf\xC3\xA9/\xE2\x82\xAC\xF0\x9F\x98\x80.img"},
      {"latin1", "caf\xE9.img"},
      {"broken", "\xC0\xAF\xE0\x80\xAF\xED\xA0\x80\xF4\x90\x80\x80\xF8\xC3"},
  };
  // The whole input is the path, with no fields in front. The iterator pair copies the string's
  // full length, whatever bytes it holds.
  for (const auto& [name, path] : paths) write_seed("json_path", name, Bytes(path.begin(), path.end()));
}

// Names with every byte a URL or HTML text must escape, controls among
// them.
void gallery_text_seeds() {
  // The name of control bytes is built with an explicit length of 11, because its first byte is
  // NUL and a string made from the bare literal would end there and be empty.
  const std::pair<const char*, std::string> names[] = {
      {"plain", "art/ui/walk"},
      {"markup", "a &<>'\"#%?;b/&amp;c&#39;"},
      {"controls", std::string("\0\x01\n\t\x7F\xC2\x80\xC2\x9F\xC2\xA0", 11)},
      {"broken", "caf\xE9 \xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80%FF"},
  };
  for (const auto& [name, path] : names) write_seed("gallery_text", name, Bytes(path.begin(), path.end()));
}

void read_path_seeds() {
  const Rows rows = picture(12, 5, 1);
  const Bytes pixels = flatten(rows);
  // Compression 1 makes the target read the header from the file, so width, height and size are
  // left at 0 on the command-line side and the real values stand in img_file()'s header.
  write_seed("read_path", "img-stored", read_path_input(1, 0, 0, 1, 0, img_file(12, 5, 0, pixels)));
  // The count of -4 starts the read at offset 4, past the four filler bytes of value 9. With
  // compression 0 no header is read, so the size and shape must come from the arguments.
  write_seed("read_path", "raw-stored-offset",
             read_path_input(-4, 12, 5, 0, static_cast<std::uint32_t>(pixels.size()), concat({Bytes(4, 9), pixels})));
  // The same 60 pixel bytes go under a 6 x 5 header, so the data is twice the 30 pixels of one
  // frame.
  write_seed("read_path", "img-0x800", read_path_input(1, 0, 0, 1, 0, img_file(6, 5, 0x800, pixels)));
  write_seed("read_path", "img-rle", read_path_input(1, 0, 0, 1, 0, img_file(12, 5, 2, byte_rle(pixels, 12))));
  write_seed(
      "read_path", "img-rle-frames",
      read_path_input(3, 0, 0, 1, 0, img_file(8, 4, 2, held(byte_rle_frames(flat_frames(pictures(8, 4, 3)), 8)))));
  write_seed("read_path", "img-row-table",
             read_path_input(1, 0, 0, 1, 0, img_file(10, 6, 0x108, held(row_table(mixed_table(10, 6, 1), 10, true)))));
  write_seed("read_path", "img-row-table-frames",
             read_path_input(2, 0, 0, 1, 0, img_file(8, 4, 0x108, held(row_table(mixed_table(8, 4, 2), 8, true)))));
  const Bytes stride = held(stride256(pixels, 12, 5));
  // Compression 0x100 is not 1, so no header is read, and the block's size has to be given as an
  // argument.
  write_seed("read_path", "raw-stride",
             read_path_input(1, 12, 5, 0x100, static_cast<std::uint32_t>(stride.size()), stride));
  write_seed("read_path", "img-sparse",
             read_path_input(2, 0, 0, 1, 0, img_file(9, 5, 0x900, held(sparse_frames(pictures(9, 5, 2))))));
}

// The encoder round trip's input: code choice, flags, width, height, frames
// and the code of the last choice, then the bytes the pixels are made from.
void encode_seeds() {
  struct Seed {
    const char* name;
    std::uint8_t choice;
    std::uint8_t flags;
    std::uint16_t width, height;
    std::uint8_t frames;
  };
  const Seed seeds[] = {
      {"stored-1x1", 0, 0, 1, 1, 0},    {"stored-raw-frames", 1, 1, 7, 3, 4},
      {"rle-runs", 2, 4, 40, 9, 0},     {"rle-frames", 2, 2, 12, 6, 2},
      {"stride-wide", 3, 6, 300, 5, 0}, {"stride-raw", 4, 1, 256, 3, 0},
      {"table-rows", 5, 2, 64, 30, 0},  {"table-frames", 5, 2, 33, 8, 3},
      {"table-wide", 8, 4, 1000, 4, 0}, {"sparse-frames", 7, 4, 20, 10, 3},
      {"auto", 9, 2, 48, 20, 0},        {"auto-frames", 9, 4, 16, 16, 5},
      {"any-code", 10, 0, 4, 4, 0},
  };
  // One picture of 37 x 11 gives the same 407 bytes to each seed, whatever image size its fields
  // state: 1 x 1 has far more than its pixel, 300 x 5 fewer than its 1500.
  const Bytes content = flatten(picture(37, 11, 5));
  for (const Seed& seed : seeds) {
    Bytes input = {seed.choice, seed.flags};
    put16(input, seed.width);
    put16(input, seed.height);
    input.push_back(seed.frames);
    // Written for all choices, not just the last, because the fields have fixed places: leaving it
    // out would move the pixel bytes forward by two. The fields take 9 bytes in all.
    put16(input, 0x108);
    input.insert(input.end(), content.begin(), content.end());
    write_seed("encode", seed.name, input);
  }
}

// The PNG stripe target's input: the frame, the writer's settings, then the
// indices.
Bytes png_stripes_input(std::uint16_t width, std::uint16_t height, int level, std::uint16_t stripe, int threads,
                        int transparent, const Bytes& indices) {
  Bytes out;
  put16(out, width);
  put16(out, height);
  out.push_back(static_cast<std::uint8_t>(level));
  put16(out, stripe);
  // Stored as one less than the count, so 1 to 256 threads fit in the byte and a stored 0 means
  // one thread; threads must be at least 1.
  out.push_back(static_cast<std::uint8_t>(threads - 1));
  // Presence has a byte of its own because every index from 0 to 255 can be the transparent one:
  // -1 gives the bytes 0 and 0, index 0 gives 1 and 0, index 255 gives 1 and 255.
  out.push_back(transparent >= 0 ? 1 : 0);
  out.push_back(static_cast<std::uint8_t>(transparent >= 0 ? transparent : 0));
  out.insert(out.end(), indices.begin(), indices.end());
  return out;
}

void png_stripes_seeds() {
  // The stripe of 41 * 5 = 205 bytes is five whole rows, each being 40 indices and the filter byte
  // before them. The stripe sizes 1000 and 3000 below are no multiple of their row length (301 and
  // 201), so those stripes end inside a row.
  write_seed("png_stripes", "40x30-rows-of-5", png_stripes_input(40, 30, 6, 41 * 5, 3, 9, flatten(picture(40, 30, 1))));
  write_seed("png_stripes", "300x200-level-1",
             png_stripes_input(300, 200, 1, 1000, 4, -1, flatten(picture(300, 200, 2))));
  // Half held: the frame says 200 x 100, but 200 x 50 = 10000 indices follow, half of its 20000
  // pixels. The 2 x 2 seed further down goes to the limit and holds none.
  write_seed("png_stripes", "200x100-level-12-half-held",
             png_stripes_input(200, 100, 12, 3000, 2, 255, flatten(picture(200, 50, 3))));
  write_seed("png_stripes", "64x64-stored", png_stripes_input(64, 64, 0, 700, 4, 0, flatten(picture(64, 64, 4))));
  write_seed("png_stripes", "1x1", png_stripes_input(1, 1, 6, 1, 1, -1, {5}));
  write_seed("png_stripes", "2x2-none-held", png_stripes_input(2, 2, 6, 100, 1, -1, {}));
  // A deflate stream as it is, for the walk's comparison with libdeflate.
  const Bytes text = flatten(picture(60, 20, 5));
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  // Allocated at the largest size the compressor can need, then cut to the size it returns. The
  // compression runs while the resize argument is evaluated, so it still sees the full buffer.
  Bytes stream(libdeflate_deflate_compress_bound(compressor, text.size()));
  stream.resize(libdeflate_deflate_compress(compressor, text.data(), text.size(), stream.data(), stream.size()));
  libdeflate_free_compressor(compressor);
  write_seed("png_stripes", "deflate-stream", stream);
}

// The picture target's input: the colour rules, the transparent index, then
// the file.
Bytes picture_input(std::uint8_t flags, std::uint8_t transparent, const Bytes& file) {
  Bytes out(2 + file.size());
  out[0] = flags;
  out[1] = transparent;
  std::copy(file.begin(), file.end(), out.begin() + 2);
  return out;
}

// A netpbm file of `depth` samples a pixel: P5 for 1, P6 for 3, P7 for any.
Bytes netpbm_file(int depth, std::uint16_t width, std::uint16_t height, const Bytes& samples, bool pam) {
  // Without pam, any depth other than 1 gets the three-sample P6 header, so 2 or 4 samples a pixel
  // must come with pam set. Samples start right after the header's last newline and must already
  // be width x height x depth bytes.
  std::string head;
  if (pam) {
    head = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
           std::to_string(depth) + "\nMAXVAL 255\nTUPLTYPE X\nENDHDR\n";
  } else {
    head = std::string(depth == 1 ? "P5" : "P6") + "\n# a comment\n" + std::to_string(width) + " " +
           std::to_string(height) + "\n255\n";
  }
  Bytes out(head.begin(), head.end());
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

void picture_seeds() {
  const Palette palette = distinct_palette();
  const Bytes indices = flatten(picture(6, 4, 1));
  Bytes rgb;
  Bytes grey;
  Bytes rgba;
  Bytes grey_alpha;
  // The four sample lists describe the same pixels, so the files differ in format, not in picture.
  // Grey is the first byte of the palette entry, and indices divisible by 5, with 0 among them,
  // get alpha 0.
  for (const std::uint8_t index : indices) {
    const std::uint8_t* colour = palette.data() + 3 * std::size_t{index};
    rgb.insert(rgb.end(), colour, colour + 3);
    rgba.insert(rgba.end(), colour, colour + 3);
    rgba.push_back(index % 5 == 0 ? 0 : 255);
    grey.push_back(colour[0]);
    // Takes the alpha from the end of rgba, so it must come after the push for this same pixel.
    grey_alpha.insert(grey_alpha.end(), {colour[0], rgba.back()});
  }
  write_seed("picture", "ppm", picture_input(0, 0, netpbm_file(3, 6, 4, rgb, false)));
  write_seed("picture", "pgm-nearest", picture_input(1, 0, netpbm_file(1, 6, 4, grey, false)));
  write_seed("picture", "pam-rgba-transparent", picture_input(2, 7, netpbm_file(4, 6, 4, rgba, true)));
  write_seed("picture", "pam-grey-alpha-nearest-kept-out", picture_input(5, 0, netpbm_file(2, 6, 4, grey_alpha, true)));

  // An indexed PNG of the palette, as the converter writes it.
  Rendering rendering;
  rendering.palette = palette;
  rendering.transparent = 3;
  Frame frame;
  frame.width = 6;
  frame.height = 4;
  frame.held = indices;
  MemorySink sink;
  // The returned error tests true on failure. The program then stops with status 1, leaving the
  // seeds written so far in place.
  if (make_png_writer(rendering, frame.pixels())->write(frame, sink)) {
    std::fprintf(stderr, "make_fuzz_seeds: the PNG writer failed\n");
    std::exit(1);
  }
  write_seed("picture", "png-indexed", picture_input(2, 0, sink.bytes()));

  // The other colour types and bit depths, written by libspng, matched to
  // the nearest entries; one of each interlaced too.
  struct Kind {
    std::uint8_t colour_type;
    std::uint8_t bit_depth;
    bool interlaced;
  };
  // These are the fifteen pairs of colour type and bit depth that PNG allows.
  const Kind kinds[] = {{0, 1, false}, {0, 2, false}, {0, 4, true},   {0, 8, false}, {0, 16, false},
                        {2, 8, false}, {2, 16, true}, {3, 1, false},  {3, 2, false}, {3, 4, false},
                        {3, 8, true},  {4, 8, false}, {4, 16, false}, {6, 8, true},  {6, 16, false}};
  for (const Kind& kind : kinds) {
    test::PngPicture png;
    png.width = 7;
    png.height = 5;
    png.colour_type = kind.colour_type;
    png.bit_depth = kind.bit_depth;
    png.interlaced = kind.interlaced;
    // The largest sample at this depth, used as the last palette index and as a bit mask: 1 at
    // depth 1, 15 at depth 4, 65535 at depth 16.
    const std::uint32_t top = (1u << kind.bit_depth) - 1;
    if (kind.colour_type == 3) {
      // A full palette of 2, 4, 16 or 256 entries, so no sample can point past it. The colours
      // wrap at 256: entry 7 has 7 * 37 = 259, stored as 3.
      for (std::uint32_t i = 0; i <= top; ++i) {
        png.palette.push_back({static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 11), 200});
      }
      // Two alpha values fit even the two-entry palette of depth 1. Entry 1 is fully transparent,
      // and entries beyond the list are opaque.
      png.palette_alpha = {255, 0};
    }
    const int samples = test::channels(kind.colour_type);
    for (std::uint32_t i = 0; i < png.width * png.height * static_cast<std::uint32_t>(samples); ++i) {
      // The product wraps at 32 bits, and the shift by 7 leaves 25 bits, enough to fill a 16-bit
      // sample. The mask then keeps the value within the depth.
      png.samples.push_back(static_cast<std::uint16_t>((i * 2654435761u >> 7) & top));
    }
    // PNG allows a colour key for these two types alone; the palette type has its alpha list and
    // the others an alpha channel. Sample 0 is 0, so at least the first grey pixel matches the
    // key.
    if (kind.colour_type == 0 || kind.colour_type == 2) png.key = std::array<std::uint16_t, 3>{0, 0, 0};
    write_seed("picture",
               "png-type-" + std::to_string(kind.colour_type) + "-depth-" + std::to_string(kind.bit_depth) +
                   (kind.interlaced ? "-interlaced" : ""),
               picture_input(3, 1, test::write_png(png)));
  }
}

// ---- Animations, chunk by chunk ----

void put_be32(Bytes& out, std::uint32_t value) {
  // High byte first, as PNG stores its numbers, the reverse of put32().
  for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

Bytes png_chunk(const char* type, const Bytes& data) {
  Bytes out;
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  // Type and data are joined first because the checksum covers both, while the length written
  // before them counts the data alone. The type must have four characters; an empty chunk such as
  // IEND comes to 12 bytes.
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put_be32(out, libdeflate_crc32(0, body.data(), body.size()));
  return out;
}

// Rows of `channels` bytes a pixel, each after filter type 0, compressed.
Bytes png_image_data(std::uint32_t width, std::uint32_t channels, const Bytes& pixels) {
  Bytes raw;
  const std::size_t row = std::size_t{width} * channels;
  // Pixels must be a whole number of non-empty rows, since the last slice is taken without a check
  // against the end. An 8 x 5 indexed image becomes 5 rows of 9 bytes, 45 before compression.
  for (std::size_t at = 0; at < pixels.size(); at += row) {
    raw.push_back(0);
    raw.insert(raw.end(), pixels.begin() + static_cast<std::ptrdiff_t>(at),
               pixels.begin() + static_cast<std::ptrdiff_t>(at + row));
  }
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  // The zlib form, with its header and checksum, is what PNG image data needs; the bare deflate
  // stream in png_stripes_seeds() has neither.
  Bytes out(libdeflate_zlib_compress_bound(compressor, raw.size()));
  out.resize(libdeflate_zlib_compress(compressor, raw.data(), raw.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}

// One frame's region on the canvas and how it is combined. The numbers are APNG's own: dispose 0
// leaves the region, 1 clears it, 2 restores what was there before; blend 0 overwrites and 1
// composes over. Pixels must hold width x height entries of 1 or 4 bytes, by colour type.
struct ApngFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint8_t dispose = 0;
  std::uint8_t blend = 0;
  Bytes pixels;  // indices, or RGBA
};

// An APNG of colour type 3 (with the palette and alpha given) or 6; the
// first frame is the PNG image unless `hidden` gives one that is not.
Bytes apng_file(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type, const Bytes& plte,
                const Bytes& trns, const std::vector<ApngFrame>& frames, const Bytes& hidden = {}) {
  const std::uint32_t channels = colour_type == 3 ? 1 : 4;
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});
  Bytes actl;
  // The count leaves out the hidden image, which is not a frame. The 0 after it means the
  // animation repeats without end.
  put_be32(actl, static_cast<std::uint32_t>(frames.size()));
  put_be32(actl, 0);
  out = concat({out, png_chunk("IHDR", ihdr)});
  if (!plte.empty()) out = concat({out, png_chunk("PLTE", plte)});
  if (!trns.empty()) out = concat({out, png_chunk("tRNS", trns)});
  out = concat({out, png_chunk("acTL", actl)});
  if (!hidden.empty()) out = concat({out, png_chunk("IDAT", png_image_data(width, channels, hidden))});
  // Frame controls and fdAT chunks share one counter, and IDAT takes no number. Three frames
  // without a hidden image use 0 for the first control, then 1 and 2, then 3 and 4; with a hidden
  // image the first frame takes 0 and 1.
  std::uint32_t sequence = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const ApngFrame& frame = frames[k];
    Bytes fctl;
    for (const std::uint32_t value : {sequence++, frame.width, frame.height, frame.x, frame.y}) put_be32(fctl, value);
    // The first four bytes are two 16-bit numbers, 1 and 10: a delay of a tenth of a second.
    fctl.insert(fctl.end(), {0, 1, 0, 10, frame.dispose, frame.blend});
    out = concat({out, png_chunk("fcTL", fctl)});
    const Bytes data = png_image_data(frame.width, channels, frame.pixels);
    // The first frame can use IDAT just when no hidden image has taken it; later frames need fdAT,
    // whose data starts with a sequence number.
    if (k == 0 && hidden.empty()) {
      out = concat({out, png_chunk("IDAT", data)});
    } else {
      Bytes fdat;
      put_be32(fdat, sequence++);
      fdat.insert(fdat.end(), data.begin(), data.end());
      out = concat({out, png_chunk("fdAT", fdat)});
    }
  }
  return concat({out, png_chunk("IEND", {})});
}

void apng_seeds() {
  const Palette palette = distinct_palette();
  // As the converter writes them: whole frames, scaled or not.
  for (const unsigned scale : {1u, 2u}) {
    Rendering rendering;
    rendering.palette = palette;
    rendering.transparent = 3;
    rendering.scale = scale;
    const std::vector<Rows> images = pictures(6, 4, 3);
    std::vector<Bytes> held;
    std::vector<Frame> frames;
    for (const Rows& rows : images) held.push_back(flatten(rows));
    for (const Bytes& indices : held) {
      Frame frame;
      frame.width = 6;
      frame.height = 4;
      frame.held = indices;
      frames.push_back(frame);
    }
    MemorySink sink;
    // The second argument grows with the output: 24 pixels at scale 1, 96 at scale 2.
    if (make_apng_writer(rendering, 6 * 4 * scale * scale)->write_all(frames, sink)) {
      std::fprintf(stderr, "make_fuzz_seeds: the APNG writer failed\n");
      std::exit(1);
    }
    write_seed("apng", "written-scale-" + std::to_string(scale), picture_input(2, 0, sink.bytes()));
  }

  // As editors write them: regions, every dispose and blend operation, a
  // palette with partly transparent entries, truecolour, a PNG image that
  // is not a frame.
  const Bytes plte(palette.begin(), palette.begin() + 3 * 16);
  // Alpha for the first five of the 16 palette entries; the other eleven are opaque. The patch
  // below uses entries 0 to 4, so it mixes clear, partly clear and opaque pixels.
  const Bytes trns = {0, 128, 255, 255, 40};
  const Bytes whole = flatten(picture(8, 5, 2));
  Bytes base(whole.size());
  // The palette sent has 16 entries, so the indices are reduced to 0 to 15; an unreduced picture
  // would point past its end.
  for (std::size_t i = 0; i < whole.size(); ++i) base[i] = static_cast<std::uint8_t>(whole[i] % 16);
  const Bytes patch = {1, 2, 3, 4, 0, 1};  // 3 x 2
  // All regions stay on the 8 x 5 canvas; the 2 x 3 one at (6, 2) ends exactly at its corner. The
  // first frame asks to restore what came before it, which APNG treats as clearing, as nothing
  // precedes it.
  write_seed("apng", "regions-dispose-blend",
             picture_input(2, 9,
                           apng_file(8, 5, 3, plte, trns,
                                     {{8, 5, 0, 0, 2, 0, base},
                                      {3, 2, 1, 1, 2, 1, patch},
                                      {3, 2, 4, 2, 1, 1, patch},
                                      {2, 3, 6, 2, 0, 0, {5, 6, 7, 8, 9, 10}},
                                      {8, 5, 0, 0, 0, 1, base}})));
  // The full-size picture is the hidden image, so the first frame may be smaller than the canvas:
  // its 3 x 2 pixels leave the rest uncovered until the second frame.
  write_seed(
      "apng", "hidden-image-uncovered",
      picture_input(0, 0, apng_file(8, 5, 3, plte, {}, {{3, 2, 0, 0, 0, 0, patch}, {8, 5, 0, 0, 0, 0, base}}, base)));
  Bytes rgba;
  for (std::size_t i = 0; i < base.size(); ++i) {
    const std::uint8_t* colour = palette.data() + 3 * std::size_t{base[i]};
    rgba.insert(rgba.end(), colour, colour + 3);
    rgba.push_back(i % 7 == 0 ? 100 : 255);
  }
  // Six RGBA pixels with all four bytes at 200. Their alpha is partial too, so composing them over
  // the base blends colours rather than replacing them.
  Bytes rgba_patch(3 * 2 * 4, 200);
  write_seed(
      "apng", "truecolour-over",
      picture_input(1, 0, apng_file(8, 5, 6, {}, {}, {{8, 5, 0, 0, 0, 0, rgba}, {3, 2, 2, 2, 0, 1, rgba_patch}})));
}

}  // namespace

// The frame counter's input: code index, width, height, bytes past what is
// held, a code field, then the block: every code's own block of each frame
// form, a few frames each.
void frame_count_seeds() {
  for (std::size_t c = 0; c < std::size(kCodecCodes); ++c) {
    for (const std::int32_t frames : {1, 3}) {
      ImageDesc image;
      image.width = 12;
      image.height = 5;
      image.frames = frames;
      Bytes pixels;
      for (const Rows& rows : pictures(12, 5, frames)) {
        const Bytes flat = flatten(rows);
        pixels.insert(pixels.end(), flat.begin(), flat.end());
      }
      const Result<Bytes> block = encode_block(kCodecCodes[c], image, pixels, Container::img_file);
      // A code that encode_block() refuses for this frame count gets no seed; the run goes on with
      // the next.
      if (!block.ok()) continue;
      // The input names the code by its place in kCodecCodes, not by its value, so reordering that
      // table changes what existing seeds mean.
      Bytes input = {static_cast<std::uint8_t>(c)};
      put16(input, image.width);
      put16(input, image.height);
      put16(input, 0);
      put16(input, 0);
      input.insert(input.end(), block.value().begin(), block.value().end());
      char name[32];
      std::snprintf(name, sizeof name, "0x%x-x%d", static_cast<unsigned>(kCodecCodes[c]), static_cast<int>(frames));
      write_seed("frame_count", name, input);
    }
  }
  // A stored block of 1 x 2 frames whose size says 60928 bytes but of which
  // 15 are held: damaged, not 30464 frames.
  Bytes cut = {0};
  put16(cut, 1);
  put16(cut, 2);
  // The field holds what is missing, not the full size: 60928 - 15 = 60913, which still fits in 16
  // bits. Two pixels a frame would make 60928 bytes 30464 frames.
  put16(cut, 60928 - 15);
  put16(cut, 0);
  for (std::uint8_t i = 1; i <= 15; ++i) cut.push_back(i);
  write_seed("frame_count", "0x0-short-of-its-size", cut);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds corpus-folder\n");
    return 1;
  }
  // Set before the first group runs, since write_seed() builds its paths from it.
  g_root = argv[1];
  byte_rle_seeds();
  row_table_seeds();
  stride_and_sparse_seeds();
  read_path_seeds();
  json_path_seeds();
  gallery_text_seeds();
  encode_seeds();
  png_stripes_seeds();
  picture_seeds();
  apng_seeds();
  frame_count_seeds();
  return 0;
}
