// Pictures read for write-back: PNG of every colour type and bit depth,
// interlaced or not (fixtures written by libspng), and binary PPM, PGM and
// PAM, each compared pixel by pixel with what the fixture holds; damaged
// and unsupported files are refused with their own message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/messages.hpp"
#include "input/picture_input.hpp"
#include "support/cli_support.hpp"
#include "support/png_support.hpp"

namespace dorvask::test {
namespace {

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
  read.pixels.assign(std::size_t{read.info.width} * read.info.height * size, 0xEE);
  while (true) {
    PictureRow row;
    if (const Error error = reader.next_row(row)) {
      read.error = message_text(error);
      return read;
    }
    if (row.count == 0) return read;
    // An RGB row (3 bytes a pixel) is every pixel opaque: kept as Rgba here.
    const std::size_t given = pixel_bytes(read.info, row);
    if (!read.info.indexed && given != 3 && given != 4) {
      read.error = "a row of " + std::to_string(given) + " bytes a pixel";
      return read;
    }
    for (std::size_t i = 0; i < row.count; ++i) {
      const std::size_t x = row.x0 + i * row.step;
      const auto to =
          read.pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{row.y} * read.info.width + x) * size);
      std::copy_n(row.pixels.begin() + static_cast<std::ptrdiff_t>(i * given), given, to);
      if (given < size) to[3] = 255;
    }
  }
}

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
    p.samples.push_back(static_cast<std::uint16_t>((i * 7919u + i / 3) % (top + 1)));
  }
  if (c.colour_type == 3) {
    for (std::uint32_t e = 0; e <= top; ++e) {
      p.palette.push_back({static_cast<std::uint8_t>(e), static_cast<std::uint8_t>(255 - e), 7});
    }
    p.palette_alpha = {255, 0, 128};
    p.palette_alpha.resize(std::min<std::size_t>(3, p.palette.size()));
  }
  if (c.key) p.key = std::array<std::uint16_t, 3>{p.samples[0], p.samples[1], p.samples[2]};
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
      a = v == 0 ? 0 : std::max<std::uint8_t>(1, scaled(v, p.bit_depth));
    } else if (p.key) {
      const bool keyed = colour ? (r == (*p.key)[0] && g == (*p.key)[1] && b == (*p.key)[2]) : r == (*p.key)[0];
      a = keyed ? 0 : 255;
    }
    out.insert(out.end(), {scaled(r, p.bit_depth), scaled(g, p.bit_depth), scaled(b, p.bit_depth), a});
  }
  return out;
}

TEST(PngPictures, EveryColourTypeAndBitDepth) {
  const PngCase cases[] = {
      {0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {0, 8, true}, {0, 16, true}, {0, 2, true},
      {2, 8}, {2, 16}, {2, 8, true}, {2, 16, true},
      {3, 1}, {3, 2}, {3, 4}, {3, 8},
      {4, 8}, {4, 16},
      {6, 8}, {6, 16},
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
        ASSERT_EQ(read.info.palette.size(), picture.palette.size());
        for (std::size_t e = 0; e < picture.palette.size(); ++e) {
          const std::uint8_t alpha = e < picture.palette_alpha.size() ? picture.palette_alpha[e] : 255;
          EXPECT_EQ(read.info.palette[e], (Rgba{picture.palette[e][0], picture.palette[e][1], picture.palette[e][2], alpha}));
        }
      }
    }
  }
}

TEST(PngPictures, DamagedFilesAreRefused) {
  PngPicture picture = png_picture({3, 8}, false);
  const Bytes good = write_png(picture);
  Bytes bad_crc = good;
  bad_crc[29] ^= 1;  // inside IHDR's CRC
  const Bytes cut(good.begin(), good.end() - 40);
  TempDir dir;
  dir.write("crc.png", bad_crc);
  dir.write("cut.png", cut);
  EXPECT_EQ(read_all(dir.at("crc.png")).error, "Can't read PNG picture " + dir.at("crc.png") + ": IHDR: CRC error.\n");
  EXPECT_NE(read_all(dir.at("cut.png")).error.find("Can't read PNG picture " + dir.at("cut.png") + ": "),
            std::string::npos);
  // Wider than an IMG image can be: libpng's own limit, set to the IMG's.
  PngPicture wide;
  wide.width = 65536;
  wide.height = 1;
  wide.colour_type = 0;
  wide.bit_depth = 1;
  wide.samples.assign(65536, 1);
  dir.write("wide.png", write_png(wide));
  EXPECT_EQ(read_all(dir.at("wide.png")).error, "Can't read PNG picture " + dir.at("wide.png") +
                                                    ": Invalid IHDR data (Image width exceeds user limit in IHDR).\n");
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(NetpbmPictures, BinaryPgmPpmAndPam) {
  struct Case {
    const char* what;
    Bytes file;
    Bytes rgba;
  };
  const Case cases[] = {
      {"PGM", join({text("P5\n2 1\n255\n"), {0, 200}}), {0, 0, 0, 255, 200, 200, 200, 255}},
      {"PPM with comments", join({text("P6 # made by hand\n2 # width\n1\n255\n"), {1, 2, 3, 4, 5, 6}}),
       {1, 2, 3, 255, 4, 5, 6, 255}},
      {"PPM whose raster starts with white space bytes", join({text("P6 1 1 255\n"), {10, 32, 13}}), {10, 32, 13, 255}},
      {"PAM grey", join({text("P7\nWIDTH 1\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n"), {9, 8}}),
       {9, 9, 9, 255, 8, 8, 8, 255}},
      {"PAM grey and alpha", join({text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n"), {9, 0}}),
       {9, 9, 9, 0}},
      {"PAM RGB", join({text("P7\n# comment\nHEIGHT 1\nWIDTH 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n"), {1, 2, 3}}),
       {1, 2, 3, 255}},
      {"PAM RGBA", join({text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"), {1, 2, 3, 4}}),
       {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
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
  EXPECT_EQ(read_all(dir.at("folder")).error, "dorvask: Is a directory\nCan't read picture " + dir.at("folder") + ".\n");
#endif
}

}  // namespace
}  // namespace dorvask::test
