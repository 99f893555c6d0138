// Pictures read for write-back: PNG of every colour type and bit depth,
// interlaced or not (fixtures written by libspng), and binary PPM, PGM and
// PAM, each compared pixel by pixel with what the fixture holds; damaged
// and unsupported files are refused with their own message. The quick PNG
// reader gives what libpng gives on a table of files, well-formed and not.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.hpp"
#include "core/messages.hpp"
#include "core/png_format.hpp"
#include "input/picture_input.hpp"
#include "input/png_unfilter.hpp"
#include "png_readers.hpp"
#include "support/cli_support.hpp"
#include "support/png_support.hpp"

namespace dorvask::test {
namespace {

// A non-empty error means the read stopped early: on a refused open pixels stays empty and info
// keeps its defaults, while a fault in a later row leaves the rows copied before it in pixels.
struct Read {
  PictureInfo info;
  Bytes pixels;  // indices, or Rgba, in raster order
  std::string error;
};

Read read_all(const std::string& path) {
  Read read;
  Result<std::unique_ptr<PictureReader>> opened = open_picture(path);
  if (!opened.ok()) {
    read.error = message_text(opened.error());
    return read;
  }
  PictureReader& reader = *opened.value();
  read.info = reader.info();
  const std::size_t size = read.info.indexed ? 1 : 4;
  // The 0xEE fill makes a pixel the reader never gives show up as a wrong value in the comparison,
  // where zeros could pass for black or index 0.
  read.pixels.assign(std::size_t{read.info.width} * read.info.height * size, 0xEE);
  while (true) {
    PictureRow row;
    if (const Error error = reader.next_row(row)) {
      read.error = message_text(error);
      return read;
    }
    // A row with a count of 0 is the normal end of the picture, not an error, so it leaves the
    // function with error still empty.
    if (row.count == 0) return read;
    // RGB, grey and grey-and-alpha rows (3, 1 and 2 bytes a pixel): kept
    // as Rgba here.
    const std::size_t given = pixel_bytes(read.info, row);
    // The copy below writes up to `given` bytes into a 4-byte slot, so a larger figure would run
    // into the next pixel and, at the last pixel, past the buffer.
    if (!read.info.indexed && (given < 1 || given > 4)) {
      read.error = "a row of " + std::to_string(given) + " bytes a pixel";
      return read;
    }
    for (std::size_t i = 0; i < row.count; ++i) {
      // A row may hold only some of its columns, as in an interlace pass. With x0 = 4 and step =
      // 8, i = 1 lands on x = 12, and on y = 2 of a 13-wide picture that is pixel 2 * 13 + 12 =
      // 38.
      const std::size_t x = row.x0 + i * row.step;
      const auto to =
          read.pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{row.y} * read.info.width + x) * size);
      const auto from = row.pixels.begin() + static_cast<std::ptrdiff_t>(i * given);
      if (read.info.indexed || given >= 3) {
        std::copy_n(from, given, to);
        // Only a 3-byte pixel gets here with given < size: RGBA brings its own alpha, and an index
        // is expected to fill its 1-byte slot.
        if (given < size) to[3] = 255;
      } else {
        to[0] = to[1] = to[2] = from[0];
        to[3] = given == 2 ? from[1] : 255;
      }
    }
  }
}

// Scales a sample to 8 bits, rounding to the nearest by adding half of the top value first. At
// depth 2, 1 gives (255 + 1) / 3 = 85 and 2 gives (510 + 1) / 3 = 170; at depth 8 values stay as
// they are. The largest 16-bit sum, 65535 * 255 + 32767, still fits 32 bits.
std::uint8_t scaled(std::uint16_t v, int depth) {
  const std::uint32_t top = (1u << depth) - 1;
  return static_cast<std::uint8_t>((v * 255u + top / 2) / top);
}

struct PngCase {
  std::uint8_t colour_type;
  std::uint8_t depth;
  bool key = false;  // a tRNS colour key (grey and RGB)
};

// Samples cycle through the bit depth's whole range, the key value among them.
PngPicture png_picture(const PngCase& c, bool interlaced) {
  PngPicture p;
  p.width = 13;  // not a multiple of 8: every interlace pass has an odd edge
  p.height = 11;
  p.colour_type = c.colour_type;
  p.bit_depth = c.depth;
  p.interlaced = interlaced;
  const std::uint32_t top = (1u << c.depth) - 1;
  const int n = channels(c.colour_type);
  for (std::size_t i = 0; i < std::size_t{p.width} * p.height * static_cast<std::size_t>(n); ++i) {
    // The modulus keeps each sample within its depth, and for colour type 3 within the palette,
    // which gets top + 1 entries. At depth 8 the first samples are 0, 239, 222 and 206.
    p.samples.push_back(static_cast<std::uint16_t>((i * 7919u + i / 3) % (top + 1)));
  }
  if (c.colour_type == 3) {
    // Red rises as green falls, so no two entries are alike and a mixed-up index or palette order
    // can't go unnoticed.
    for (std::uint32_t e = 0; e <= top; ++e) {
      p.palette.push_back({static_cast<std::uint8_t>(e), static_cast<std::uint8_t>(255 - e), 7});
    }
    p.palette_alpha = {255, 0, 128};
    // A 1-bit palette has only two entries, so its alpha list shrinks to {255, 0}; in longer
    // palettes the entries after the third have no alpha given and count as opaque.
    p.palette_alpha.resize(std::min<std::size_t>(3, p.palette.size()));
  }
  // The key is the first pixel's own colour, so at least one pixel must come out transparent.
  if (c.key) p.key = std::array<std::uint16_t, 3>{p.samples[0], p.samples[1], p.samples[2]};
  // A grey key has one value, so the other two, taken from neighbouring pixels above, are cleared.
  if (c.key && c.colour_type == 0) p.key = std::array<std::uint16_t, 3>{p.samples[0], 0, 0};
  return p;
}

// What the reader must give: indices as stored, or Rgba with 8-bit values.
Bytes expected_pixels(const PngPicture& p) {
  const int n = channels(p.colour_type);
  const std::size_t count = std::size_t{p.width} * p.height;
  Bytes out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t* s = p.samples.data() + i * static_cast<std::size_t>(n);
    if (p.colour_type == 3) {
      out.push_back(static_cast<std::uint8_t>(s[0]));
      continue;
    }
    const bool colour = p.colour_type == 2 || p.colour_type == 6;
    const bool alpha = p.colour_type == 4 || p.colour_type == 6;
    const std::uint16_t r = s[0];
    const std::uint16_t g = colour ? s[1] : s[0];
    const std::uint16_t b = colour ? s[2] : s[0];
    std::uint8_t a = 255;
    if (alpha) {
      const std::uint16_t v = s[n - 1];
      // Only a stored alpha of 0 may become 0. A 16-bit alpha of 100 scales to (25500 + 32767) /
      // 65535 = 0 and is raised to 1, so a faintly visible pixel isn't taken for a fully
      // transparent one.
      a = v == 0 ? 0 : std::max<std::uint8_t>(1, scaled(v, p.bit_depth));
    } else if (p.key) {
      // The key is compared at the full stored depth, before scaling: a 16-bit sample that merely
      // rounds to the same 8-bit value as the key stays opaque.
      const bool keyed = colour ? (r == (*p.key)[0] && g == (*p.key)[1] && b == (*p.key)[2]) : r == (*p.key)[0];
      a = keyed ? 0 : 255;
    }
    out.insert(out.end(), {scaled(r, p.bit_depth), scaled(g, p.bit_depth), scaled(b, p.bit_depth), a});
  }
  return out;
}

// Twenty kinds of picture, each written plain and interlaced, make 40 files. The expected pixels
// are worked out from the samples alone, so the reader isn't checked against its own arithmetic.
TEST(PngPictures, EveryColourTypeAndBitDepth) {
  const PngCase cases[] = {
      {0, 1},       {0, 2},        {0, 4}, {0, 8}, {0, 16}, {0, 8, true}, {0, 16, true}, {0, 2, true}, {2, 8}, {2, 16},
      {2, 8, true}, {2, 16, true}, {3, 1}, {3, 2}, {3, 4},  {3, 8},       {4, 8},        {4, 16},      {6, 8}, {6, 16},
  };
  for (const PngCase& c : cases) {
    for (const bool interlaced : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "colour type " << int(c.colour_type) << ", depth " << int(c.depth)
                                        << (c.key ? ", colour key" : "") << (interlaced ? ", interlaced" : ""));
      const PngPicture picture = png_picture(c, interlaced);
      TempDir dir;
      dir.write("in.png", write_png(picture));
      const Read read = read_all(dir.at("in.png"));
      ASSERT_EQ(read.error, "");
      EXPECT_EQ(read.info.width, picture.width);
      EXPECT_EQ(read.info.height, picture.height);
      EXPECT_EQ(read.info.format, PictureFormat::png);
      EXPECT_EQ(read.info.indexed, c.colour_type == 3);
      EXPECT_EQ(read.pixels, expected_pixels(picture));
      if (c.colour_type == 3) {
        // The sizes must agree before the loop below indexes both palettes, so this check ends the
        // test rather than letting it go on.
        ASSERT_EQ(read.info.palette.size(), picture.palette.size());
        for (std::size_t e = 0; e < picture.palette.size(); ++e) {
          const std::uint8_t alpha = e < picture.palette_alpha.size() ? picture.palette_alpha[e] : 255;
          EXPECT_EQ(read.info.palette[e],
                    (Rgba{picture.palette[e][0], picture.palette[e][1], picture.palette[e][2], alpha}));
        }
      }
    }
  }
}

TEST(PngPictures, DamagedFilesAreRefused) {
  PngPicture picture = png_picture({3, 8}, false);
  const Bytes good = write_png(picture);
  Bytes bad_crc = good;
  // The CRC follows the 8-byte signature, the 4-byte length, the 4-byte type and 13 bytes of data:
  // 8 + 4 + 4 + 13 = 29.
  bad_crc[29] ^= 1;  // inside IHDR's CRC
  // IEND takes just 12 bytes, so cutting 40 removes it and also the end of what stands before it.
  const Bytes cut(good.begin(), good.end() - 40);
  TempDir dir;
  dir.write("crc.png", bad_crc);
  dir.write("cut.png", cut);
  EXPECT_EQ(read_all(dir.at("crc.png")).error, "Can't read PNG picture " + dir.at("crc.png") + ": IHDR: CRC error.\n");
  // Only the start of the message is checked, since the rest is the decoder's own wording for
  // wherever the data ran out.
  EXPECT_NE(read_all(dir.at("cut.png")).error.find("Can't read PNG picture " + dir.at("cut.png") + ": "),
            std::string::npos);
  // Wider than an IMG image can be: libpng's own limit, set to the IMG's.
  PngPicture wide;
  // One more than the 65535 allowed. The single row has all its samples, so nothing but the width
  // is a reason to refuse the file.
  wide.width = 65536;
  wide.height = 1;
  wide.colour_type = 0;
  wide.bit_depth = 1;
  wide.samples.assign(65536, 1);
  dir.write("wide.png", write_png(wide));
  EXPECT_EQ(read_all(dir.at("wide.png")).error, "Can't read PNG picture " + dir.at("wide.png") +
                                                    ": Invalid IHDR data (Image width exceeds user limit in IHDR).\n");
}

// A plain literal passed here ends at its first zero byte; callers that need a zero inside build
// the string with an explicit length.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(NetpbmPictures, BinaryPgmPpmAndPam) {
  struct Case {
    const char* what;
    Bytes file;
    Bytes rgba;
  };
  // One white space byte ends a PPM header, so the raster that starts with 10, 32, 13 would lose
  // its pixel if the reader skipped further white space. The PAM cases leave out TUPLTYPE or put
  // HEIGHT before WIDTH, and the pixels expected follow DEPTH alone.
  const Case cases[] = {
      {"PGM", join({text("P5\n2 1\n255\n"), {0, 200}}), {0, 0, 0, 255, 200, 200, 200, 255}},
      {"PPM with comments",
       join({text("P6 # made by hand\n2 # width\n1\n255\n"), {1, 2, 3, 4, 5, 6}}),
       {1, 2, 3, 255, 4, 5, 6, 255}},
      {"PPM whose raster starts with white space bytes", join({text("P6 1 1 255\n"), {10, 32, 13}}), {10, 32, 13, 255}},
      {"PAM grey",
       join({text("P7\nWIDTH 1\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n"), {9, 8}}),
       {9, 9, 9, 255, 8, 8, 8, 255}},
      {"PAM grey and alpha",
       join({text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n"), {9, 0}}),
       {9, 9, 9, 0}},
      {"PAM RGB",
       join({text("P7\n# comment\nHEIGHT 1\nWIDTH 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n"), {1, 2, 3}}),
       {1, 2, 3, 255}},
      {"PAM RGBA",
       join({text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"), {1, 2, 3, 4}}),
       {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The file name has no extension, so the format has to be recognised from the content.
    dir.write("in", c.file);
    const Read read = read_all(dir.at("in"));
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.info.format, PictureFormat::netpbm);
    EXPECT_FALSE(read.info.indexed);
    EXPECT_EQ(read.pixels, c.rgba);
  }
}

TEST(Pictures, UnreadableFilesAreRefusedNamingThem) {
  struct Case {
    const char* what;
    Bytes file;
    std::string message;  // after "Picture in "
  };
  // Widths 0 and 65536 lie just outside the range on either side. Those two files have no raster,
  // yet the size message is expected and not the one about ending early, so the header must be
  // judged before the pixels.
  const Case cases[] = {
      {"maxval 65535", join({text("P6\n1 1\n65535\n"), Bytes(6, 0)}), "has maxval 65535; only maxval 255 is read.\n"},
      {"PAM of depth 5", text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n"),
       "has 5 channels; a PAM picture has 1 to 4 (grey, grey and alpha, RGB, RGB and alpha).\n"},
      {"header without maxval", text("P5 1 1"), "has a damaged netpbm header.\n"},
      {"PAM without ENDHDR", text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n"), "has a damaged netpbm header.\n"},
      {"width 0", text("P5 0 1 255\n"), "is 0 x 1; an IMG image is 1 to 65535 pixels wide and high.\n"},
      {"width 65536", text("P5 65536 1 255\n"), "is 65536 x 1; an IMG image is 1 to 65535 pixels wide and high.\n"},
      {"a pixel short", join({text("P5 2 2 255\n"), {1, 2, 3}}), "ends before its last pixel.\n"},
      {"a second picture after the first", join({text("P5 1 1 255\n"), {1}, text("P5 1 1 255\n"), {2}}),
       "goes on after its last pixel; give one picture per file.\n"},
      {"plain PPM", text("P3 1 1 255 0 0 0\n"), "is neither PNG nor binary PPM, PGM or PAM.\n"},
      {"an IMG file", join({img_header(1, 1, 0, 1), {5}}), "is neither PNG nor binary PPM, PGM or PAM.\n"},
      {"empty", Bytes{}, "is neither PNG nor binary PPM, PGM or PAM.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("in", c.file);
    EXPECT_EQ(read_all(dir.at("in")).error, "Picture " + dir.at("in") + " " + c.message);
  }
  TempDir dir;
  EXPECT_EQ(read_all(dir.at("missing")).error,
            "dorvask: No such file or directory\nCan't open " + dir.at("missing") + " for input.\n");
  dir.make_dir("folder");
#ifdef _WIN32
  // Windows opens no folder as a file: the open fails, not the first read.
  EXPECT_EQ(read_all(dir.at("folder")).error,
            "dorvask: Is a directory\nCan't open " + dir.at("folder") + " for input.\n");
#else
  // Elsewhere a folder can be opened and only reading it fails, so the second line of the message
  // says read where Windows has open.
  EXPECT_EQ(read_all(dir.at("folder")).error,
            "dorvask: Is a directory\nCan't read picture " + dir.at("folder") + ".\n");
#endif
}

// ---- The quick PNG reader, against libpng on the same bytes ----

using fixtures::libpng_outcome;
using fixtures::PictureOutcome;
using fixtures::png_file;
using Chunk = fixtures::PngChunk;

// Compresses the bytes into one whole zlib stream, header and Adler-32 included. The buffer first
// gets the worst-case size, so the compressor can't run out of room, and is then cut to the length
// really written.
Bytes zlib_of(const Bytes& data) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  Bytes out(libdeflate_zlib_compress_bound(compressor, data.size()));
  out.resize(libdeflate_zlib_compress(compressor, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}

// A picture's chunks made here, each row of `width` pixels filtered by the
// type y % 5 (its bytes any bytes: every byte string is some filtering), so
// that every filter meets every other above it.
std::vector<Chunk> every_filter_png(std::uint8_t colour, std::uint32_t width, std::uint32_t height) {
  // The last three bytes stay 0: compression method, filter method and no interlacing. Width and
  // height are big-endian in the first eight.
  Bytes ihdr(13, 0);
  store_be32(ihdr.data(), width);
  store_be32(ihdr.data() + 4, height);
  ihdr[8] = 8;
  ihdr[9] = colour;
  std::vector<Chunk> chunks = {{"IHDR", ihdr}};
  if (colour == 3) {
    const Bytes palette = test_palette();
    chunks.push_back({"PLTE", Bytes(palette.begin(), palette.begin() + 3 * 200)});  // indices past it, too
    chunks.push_back({"tRNS", {0, 128, 255, 7}});
  }
  const std::size_t row_bytes = std::size_t{width} * static_cast<std::size_t>(channels(colour));
  Bytes raw;
  // The seed depends on colour type and width, so the pictures differ from one another but are the
  // same on each run.
  std::uint32_t state = 99 + colour + width;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(static_cast<std::uint8_t>(y % 5));
    for (std::size_t i = 0; i < row_bytes; ++i) {
      state = state * 1103515245u + 12345u;
      // Each seventh byte spans the whole range, the others are 0 to 15 times 0, 1 or 2. A state
      // of 0xA3000000 gives 163 in a seventh place, and elsewhere 10 * 2 = 20 on row 2 and 0 on
      // row 3.
      raw.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? state >> 24 : (state >> 28) * (y % 3)));
    }
  }
  chunks.push_back({"IDAT", zlib_of(raw)});
  chunks.push_back({"IEND", {}});
  return chunks;
}

// Works on a copy, so the caller's list can be used again. `at` counts chunks, not bytes: 1 is the
// place right after IHDR, and the old size of the list appends.
std::vector<Chunk> with(std::vector<Chunk> chunks, const std::string& type, std::size_t at, Bytes data) {
  chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(at), {type, std::move(data)});
  return chunks;
}

// Gives the first chunk of that type, or the list's size when there is none; callers that index
// with the result must name a type that is present.
std::size_t index_of(const std::vector<Chunk>& chunks, const std::string& type) {
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].type == type) return i;
  }
  return chunks.size();
}

// The chunks with the image data's zlib stream changed by `edit`.
template <typename Edit>
std::vector<Chunk> stream_edited(std::vector<Chunk> chunks, Edit edit) {
  edit(chunks[index_of(chunks, "IDAT")].data);
  return chunks;
}

// Where the chunk `type` starts in the file, and its CRC's first byte.
std::size_t chunk_at(const Bytes& png, const std::string& type) {
  // Steps from chunk to chunk by the stored length plus 12 bytes for length, type and CRC. IHDR
  // starts at 8 with 13 bytes of data, so the next chunk starts at 8 + 25 = 33. A type that isn't
  // found gives the file's size.
  for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + load_be32(png.data() + at)) {
    if (std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                    png.begin() + static_cast<std::ptrdiff_t>(at + 8)) == type) {
      return at;
    }
  }
  return png.size();
}

// Flips one bit in the first CRC byte, which follows the 8 bytes of length and type and then the
// data, so the chunk's content stays intact. The type must be in the file, as the length is read
// from where it was found.
Bytes crc_broken(Bytes png, const std::string& type) {
  const std::size_t at = chunk_at(png, type);
  png[at + 8 + load_be32(png.data() + at)] ^= 0x40;
  return png;
}

struct QuickCase {
  std::string what;
  Bytes file;
  bool quick;  // whether the quick reader takes it (else libpng reads it)
};

// The same outcome from the quick reader (where it takes the file) as from
// libpng, and from the file through open_picture, whichever reads it.
void expect_same_as_libpng(const std::vector<QuickCase>& cases) {
  TempDir dir;
  for (const QuickCase& c : cases) {
    SCOPED_TRACE(c.what);
    const PictureOutcome libpng = libpng_outcome(c.file);
    const std::optional<PictureOutcome> quick = fixtures::quick_outcome(c.file);
    // Whether the quick reader takes a file is part of what is tested: declining one it should
    // read fails here, even though libpng would still give the right pixels.
    EXPECT_EQ(quick.has_value(), c.quick);
    if (quick) {
      EXPECT_TRUE(*quick == libpng) << quick->error << " against " << libpng.error;
    }
    dir.write("in.png", c.file);
    PictureOutcome from_file = fixtures::outcome_of(open_picture(dir.at("in.png")));
    PictureOutcome expected = libpng;
    // libpng's own file reading names a file that ends early so.
    const std::string broke = "the stream broke off";
    // The libpng outcome here comes from bytes in memory and words an early end differently from a
    // file read, so the expected text is changed before comparing.
    if (const std::size_t at = expected.error.find(broke); at != std::string::npos) {
      expected.error.replace(at, broke.size(), "Read Error");
    }
    const std::string named = "Can't read PNG picture " + dir.at("in.png");
    // The message names the temporary folder's path, which the expected outcome can't know. It is
    // shortened only where the error starts with it.
    if (from_file.error.rfind(named, 0) == 0) from_file.error.replace(0, named.size(), "Can't read PNG picture in.png");
    EXPECT_TRUE(from_file == expected) << from_file.error << " against " << expected.error;
  }
}

TEST(QuickPngReader, GivesWhatLibpngGives) {
  std::vector<QuickCase> cases;
  for (const std::uint8_t colour : {0, 2, 3, 4, 6}) {
    // At width 1 no pixel has a left neighbour, so the filters that look left work from zeros. The
    // 21 rows go through the five filter types four times and start a fifth round.
    for (const std::uint32_t width : {1u, 17u, 45u}) {
      cases.push_back({"every filter, colour type " + std::to_string(colour) + ", " + std::to_string(width) + " wide",
                       png_file(every_filter_png(colour, width, 21)), true});
    }
  }
  // libspng's, as an editor saves them: the filters its encoder chooses.
  for (const PngCase& c : {PngCase{0, 8}, PngCase{0, 8, true}, PngCase{2, 8}, PngCase{2, 8, true}, PngCase{3, 8},
                           PngCase{4, 8}, PngCase{6, 8}}) {
    cases.push_back({"libspng, colour type " + std::to_string(c.colour_type) + (c.key ? " with a key" : ""),
                     write_png(png_picture(c, false)), true});
  }
  // What the quick reader leaves to libpng as it is.
  cases.push_back({"interlaced", write_png(png_picture({3, 8}, true)), false});
  cases.push_back({"16 bits", write_png(png_picture({6, 16}, false)), false});
  cases.push_back({"4 bits", write_png(png_picture({3, 4}, false)), false});
  // The two key bytes are big-endian, so {1, 0} is 256, one above the largest 8-bit sample.
  cases.push_back(
      {"a grey key no 8-bit sample has", png_file(with(every_filter_png(0, 9, 9), "tRNS", 1, {1, 0})), false});

  const std::vector<Chunk> base = every_filter_png(3, 45, 21);
  const Bytes good = png_file(base);
  const std::size_t idat = index_of(base, "IDAT");
  std::vector<Chunk> parts(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(idat));
  const Bytes& stream = base[idat].data;
  // Cuts one zlib stream into 7-byte chunks, the last one shorter if need be. The boundaries fall
  // anywhere in the stream, and an empty IDAT after the third piece must not end it.
  for (std::size_t at = 0; at < stream.size(); at += 7) {
    const auto from = stream.begin() + static_cast<std::ptrdiff_t>(at);
    parts.push_back({"IDAT", Bytes(from, from + std::min<std::ptrdiff_t>(7, stream.end() - from))});
    if (at == 14) parts.push_back({"IDAT", {}});
  }
  parts.push_back({"IEND", {}});
  cases.push_back({"image data in many chunks", png_file(parts), true});
  // The two insertions at 1 move the image data from idat to idat + 2, so idat + 3 puts prVt right
  // behind it, before IEND. The text holds a zero byte, hence its explicit length of 15.
  cases.push_back({"ancillary chunks",
                   png_file(with(with(with(base, "tEXt", 1, text(std::string("Comment\0by hand", 15))), "gAMA", 1,
                                      {0, 0, 0xB1, 0x8F}),
                                 "prVt", idat + 3, {1, 2, 3})),
                   true});
  cases.push_back({"junk after IEND", join({good, text("and then some")}), true});
  cases.push_back({"tRNS after the image data", png_file(with(base, "tRNS", idat + 1, {1})), false});
  cases.push_back({"the image data broken by another chunk",
                   png_file(with(parts, "tEXt", idat + 2, text(std::string("a\0b", 3)))), false});
  // In PNG a capital first letter marks a chunk as critical, so a decoder may not skip it as it
  // may skip prVt above.
  cases.push_back({"a critical chunk of no known kind", png_file(with(base, "CRIT", 1, {})), false});
  {
    std::vector<Chunk> long_trns = base;
    // One alpha value more than the 200 palette entries.
    long_trns[index_of(base, "tRNS")].data = Bytes(201, 9);
    cases.push_back({"tRNS longer than PLTE", png_file(long_trns), false});
    cases.push_back({"a second tRNS", png_file(with(base, "tRNS", idat, {1})), false});
  }
  cases.push_back({"PLTE in a grey picture", png_file(with(every_filter_png(0, 9, 9), "PLTE", 1, {1, 2, 3})), false});
  cases.push_back({"IEND with data",
                   png_file(with(std::vector<Chunk>(base.begin(), base.end() - 1), "IEND", idat + 1, {0})), false});
  // The added tEXt gives each type in this list a chunk to break. Even a fault in that skippable
  // chunk is left to libpng.
  for (const char* type : {"IHDR", "PLTE", "tRNS", "IDAT", "tEXt", "IEND"}) {
    cases.push_back({std::string("a CRC fault in ") + type,
                     crc_broken(png_file(with(base, "tEXt", idat + 1, text(std::string("a\0b", 3)))), type), false});
  }
  // Byte 30 is inside IHDR's CRC. Taking off 13 bytes drops IEND and the last byte of the CRC
  // before it; taking off 1 leaves only IEND's own CRC incomplete.
  for (const std::size_t cut : {std::size_t{30}, good.size() / 2, good.size() - 13, good.size() - 1}) {
    cases.push_back({"cut after " + std::to_string(cut) + " bytes",
                     Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), false});
  }
  cases.push_back({"a zlib fault", png_file(stream_edited(base, [](Bytes& s) { s[s.size() / 2] ^= 0x5A; })), false});
  // A zlib stream ends with its Adler-32, so changing the last byte leaves data that inflates in
  // full and fails only at the checksum.
  cases.push_back({"an Adler-32 fault", png_file(stream_edited(base, [](Bytes& s) { s.back() ^= 1; })), false});
  cases.push_back(
      {"bytes after the zlib stream", png_file(stream_edited(base, [](Bytes& s) { s.push_back(0); })), false});
  {
    std::vector<Chunk> short_rows = base;
    // A row is one filter byte and 45 indices, so this is 20 * 46 = 920 bytes where the header
    // calls for 21 * 46 = 966. The zeros are valid rows of filter type 0.
    Bytes raw((45 + 1) * 20, 0);  // a row short
    short_rows[idat].data = zlib_of(raw);
    cases.push_back({"a row short", png_file(short_rows), false});
    Bytes bad_filter((45 + 1) * 21, 0);
    // Byte 46 * 7 = 322 is the filter byte of row 7; the zlib stream made from it is sound, so the
    // filter type is the one fault.
    bad_filter[(45 + 1) * 7] = 5;
    short_rows[idat].data = zlib_of(bad_filter);
    cases.push_back({"filter type 5", png_file(short_rows), false});
    Bytes more((45 + 1) * 21 + 3, 0);
    short_rows[idat].data = zlib_of(more);
    cases.push_back({"more data than the rows", png_file(short_rows), false});
  }
  // A zlib header that declares a small window: taken where the data fits
  // it, since zlib reading in parts refuses a match that reaches past it.
  const auto small_window = [](std::vector<Chunk> chunks) {
    return stream_edited(std::move(chunks), [](Bytes& s) {
      s[0] = 0x08;  // a 256-byte window
      const unsigned level = s[1] & 0xC0u;
      // The two header bytes, read as one big-endian number, must be a multiple of 31. With level
      // bits 0 the number is 2048, which leaves 2, so 29 is added: 2077 = 67 * 31. The outer
      // modulus turns 31 into 0 where the number already divides evenly.
      s[1] = static_cast<std::uint8_t>(level | (31 - (s[0] * 256u + level) % 31) % 31);
    });
  };
  cases.push_back({"a small window that the data passes", png_file(small_window(base)), false});
  // Three rows of 8 bytes inflate to 24 bytes, so no match can reach back further than 256; the
  // 966 bytes of the case before can hold such matches.
  cases.push_back({"a small window that holds the data", png_file(small_window(every_filter_png(3, 7, 3))), true});
  {
    // Over 1 MiB of image data, inflated by zlib in the background while the
    // rows are undone and given: whole, and damaged after some rows were
    // given (a row of an unknown filter type late, the stream broken after a
    // few parts), where libpng reads on past the rows given.
    std::vector<Chunk> large = every_filter_png(3, 1200, 900);
    // The rows come to 1201 * 900 = 1080900 bytes, just over the 1048576 of 1 MiB.
    cases.push_back({"more than 1 MiB of image data", png_file(large), true});
    const std::size_t large_idat = index_of(large, "IDAT");
    Bytes raw((1200 + 1) * 900, 0);
    // This is the filter byte of row 850 of 900, so 850 good rows come before the fault. Damaged
    // files of this size are still marked as taken, unlike the small ones above, because rows are
    // handed out before the end is known.
    raw[(1200 + 1) * 850] = 6;
    large[large_idat].data = zlib_of(raw);
    cases.push_back({"more than 1 MiB, a late row of filter type 6", png_file(large), true});
    // The stream changed here is the one from the case before, so the row of filter type 6 is
    // still in it.
    large[large_idat].data[large[large_idat].data.size() / 2] ^= 0xFF;
    cases.push_back({"more than 1 MiB, its stream broken", png_file(large), true});
  }
  {
    std::vector<Chunk> wide = every_filter_png(0, 1, 1);
    store_be32(wide[0].data.data(), 65536);
    cases.push_back({"wider than an IMG image", png_file(wide), false});
  }
  {
    // A header that promises far more rows than its image data could
    // inflate to: the quick reader takes no room for them, libpng reads it.
    std::vector<Chunk> promised = every_filter_png(3, 1, 1);
    // 4000 rows of 4001 bytes would be about 16 MB, while the stream, made for a 1 x 1 picture,
    // inflates to 2 bytes.
    store_be32(promised[0].data.data(), 4000);
    store_be32(promised[0].data.data() + 4, 4000);
    cases.push_back({"rows far more than its image data holds", png_file(promised), false});
  }
  expect_same_as_libpng(cases);
}

// Our own writer's files at its default and its other row filters.
TEST(QuickPngReader, ReadsOurOwnFiles) {
  TempDir dir;
  Bytes indices;
  // The values run from 0 to 22, with 200 added at each 97th place, so the largest possible is 222
  // and still fits a byte.
  for (int i = 0; i < 61 * 37; ++i)
    indices.push_back(static_cast<std::uint8_t>((i % 61) * (i / 61) % 23 + (i % 97 == 0) * 200));
  dir.write("in", indices);
  dir.write("pal.col", test_palette());
  std::vector<QuickCase> cases;
  for (const char* filter :
       {"--png-filter=auto", "--png-filter=minsum", "--png-filter=paeth", "--png-filter=average"}) {
    const RunResult run = dir.run(
        {filter, "--format=png", "-p", "pal.col", "61", "37", std::to_string(61 * 37), "0", "1", "o.png", "in"});
    ASSERT_EQ(run.status, 0) << run.err;
    cases.push_back({filter, read_file(dir.at("o.png")), true});
  }
  expect_same_as_libpng(cases);
}

// Pillow's files, as a Python script saves them.
TEST(QuickPngReader, ReadsPillowsFiles) {
  DORVASK_LINUX_TOOL("Debian's Python with Pillow");
  TempDir dir;
  const ShellResult pillow =
      run_shell("/usr/bin/python3 " + std::string(DORVASK_SOURCE_DIR) + "/tests/support/png_pillow.py " + dir.at(""));
  ASSERT_EQ(pillow.status, 0) << pillow.output;
  std::vector<QuickCase> cases;
  std::istringstream names(pillow.output);
  // The script's output is taken as one file name per line, relative to the temporary folder it
  // was given.
  for (std::string name; std::getline(names, name);) cases.push_back({name, read_file(dir.at(name)), true});
  // Guards against a script that succeeds but names few files or none, with which the comparison
  // below would pass without testing much.
  ASSERT_GE(cases.size(), 5u);
  expect_same_as_libpng(cases);
}

TEST(QuickPngReader, UnfiltersEightRowsAtOnceAsOneAtATime) {
  std::uint32_t state = 7;
  // Uses the upper 16 bits, as the low bits of such a generator repeat after very few steps. The
  // fixed start of 7 makes a failing round repeatable.
  const auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 16; };
  for (int round = 0; round < 400; ++round) {
    const std::size_t width = 1 + next() % 70;
    const std::size_t height = 1 + next() % 30;
    // Half of the rounds have one byte a pixel, and each third round below uses filter type 4
    // throughout, so long runs of that filter are met as well as mixtures. Heights of 1 to 30
    // include fewer than eight rows and remainders after groups of eight.
    const unsigned pixel_bytes = round % 2 == 0 ? 1 : 1 + next() % 4;
    const std::size_t row_bytes = width * pixel_bytes;
    Bytes rows((row_bytes + 1) * height);
    for (std::size_t y = 0; y < height; ++y) {
      rows[y * (row_bytes + 1)] = static_cast<std::uint8_t>(round % 3 == 0 ? 4 : next() % 5);
      for (std::size_t i = 1; i <= row_bytes; ++i) rows[y * (row_bytes + 1) + i] = static_cast<std::uint8_t>(next());
    }
    // Both functions work in place, so the copy has to be taken before the first one runs. The
    // comparison covers the filter bytes too, which both must leave alike.
    Bytes plain = rows;
    ASSERT_TRUE(unfilter_png_rows(rows.data(), row_bytes, height, pixel_bytes));
    ASSERT_TRUE(unfilter_png_rows_plain(plain.data(), row_bytes, height, pixel_bytes));
    ASSERT_EQ(rows, plain) << width << " x " << height << ", " << pixel_bytes << " bytes a pixel";
  }
  Bytes unknown = {0, 1, 5, 3};  // a row of filter type 5 under one of none
  EXPECT_FALSE(unfilter_png_rows(unknown.data(), 1, 2, 1));
}

}  // namespace
}  // namespace dorvask::test
