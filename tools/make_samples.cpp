// Writes a palette and one sample image for every supported compression code
// and frame form into the folder given as the only argument, together with
// samples.list, which says how to convert each one:
//
//   name files width height size compression frames input
//
// `files` is the number of PPM files the conversion writes; the other
// fields are the converter's positional arguments (output name aside).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "encode/encode.hpp"
#include "fixtures.hpp"

namespace {

using dorvask::encode::Bytes;
namespace encode = dorvask::encode;

// The ramp palette: 0 black, 51 blue, 102 green, 153 yellow, 204 red, 255 white.
constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kBlue = 51;
constexpr std::uint8_t kGreen = 102;
constexpr std::uint8_t kYellow = 153;
constexpr std::uint8_t kRed = 204;
constexpr std::uint8_t kWhite = 255;

struct Canvas {
  std::uint16_t width;
  std::uint16_t height;
  Bytes pixels;

  Canvas(std::uint16_t w, std::uint16_t h, std::uint8_t background = kBlack)
      : width(w), height(h), pixels(std::size_t{w} * h, background) {}

  void set(int x, int y, std::uint8_t value) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[static_cast<std::size_t>(y) * width + x] = value;
  }
  void rect(int x0, int y0, int x1, int y1, std::uint8_t value) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) set(x, y, value);
    }
  }
  void disc(double cx, double cy, double r, std::uint8_t value) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) set(x, y, value);
      }
    }
  }
  void vertical_gradient(std::uint8_t from, std::uint8_t to) {
    for (int y = 0; y < height; ++y) {
      const auto value = static_cast<std::uint8_t>(from + (to - from) * y / std::max(1, height - 1));
      rect(0, y, width, y + 1, value);
    }
  }
  void horizontal_gradient(std::uint8_t from, std::uint8_t to) {
    for (int x = 0; x < width; ++x) {
      const auto value = static_cast<std::uint8_t>(from + (to - from) * x / std::max(1, width - 1));
      rect(x, 0, x + 1, height, value);
    }
  }
};

// A face: a yellow disc with eyes and a mouth on a blue-to-green sky.
Canvas face(std::uint16_t w, std::uint16_t h) {
  Canvas c(w, h);
  c.vertical_gradient(kBlue, kGreen);
  const double r = std::min(w, h) * 0.4;
  c.disc(w / 2.0, h / 2.0, r, kYellow);
  c.disc(w / 2.0 - r * 0.4, h / 2.0 - r * 0.3, r * 0.12, kBlack);
  c.disc(w / 2.0 + r * 0.4, h / 2.0 - r * 0.3, r * 0.12, kBlack);
  c.rect(static_cast<int>(w / 2.0 - r * 0.45), static_cast<int>(h / 2.0 + r * 0.35),
         static_cast<int>(w / 2.0 + r * 0.45), static_cast<int>(h / 2.0 + r * 0.5), kRed);
  return c;
}

// Flags: three horizontal bands with a white square, many identical rows.
Canvas bands(std::uint16_t w, std::uint16_t h) {
  Canvas c(w, h);
  c.rect(0, 0, w, h / 3, kRed);
  c.rect(0, h / 3, w, 2 * h / 3, kWhite);
  c.rect(0, 2 * h / 3, w, h, kBlue);
  c.rect(w / 8, h / 8, w / 8 + h / 4, h / 8 + h / 4, kGreen);
  return c;
}

// A checkerboard over a horizontal gradient.
Canvas checks(std::uint16_t w, std::uint16_t h, int cell) {
  Canvas c(w, h);
  c.horizontal_gradient(1, 254);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if ((x / cell + y / cell) % 2 == 0) c.set(x, y, kBlack);
    }
  }
  return c;
}

// Frame `i` of a ball bouncing across the picture, on `background`.
Canvas ball(std::uint16_t w, std::uint16_t h, int i, int frames, bool with_floor) {
  Canvas c(w, h);
  if (with_floor) c.vertical_gradient(kBlue, 80);
  const double t = static_cast<double>(i) / frames;
  const double r = h / 6.0;
  const double x = r + (w - 2 * r) * t;
  const double y = h - r - 2 - (h - 2 * r - 4) * std::abs(std::sin(t * 3.14159265 * 2));
  c.disc(x, y, r, kRed);
  c.disc(x - r / 3, y - r / 3, r / 4, kWhite);
  if (with_floor) c.rect(0, h - 2, w, h, kGreen);
  return c;
}

struct Sample {
  std::string name;
  int files;
  unsigned width, height, size, compression;
  int frames;
  std::string input;
};

class Writer {
 public:
  explicit Writer(std::string folder) : folder_(std::move(folder)) {}

  void file(const std::string& name, const Bytes& bytes) {
    std::ofstream out(folder_ + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + folder_ + "/" + name);
  }

  // An IMG file of `frames` frames, encoded by the library, converted with
  // its own header (compression argument 1).
  void img(const std::string& name, std::uint16_t code, const std::vector<Canvas>& frames) {
    dorvask::ImageDesc image;
    image.width = frames.front().width;
    image.height = frames.front().height;
    image.frames = static_cast<std::int32_t>(frames.size());
    Bytes pixels;
    for (const Canvas& frame : frames) pixels.insert(pixels.end(), frame.pixels.begin(), frame.pixels.end());
    const Bytes block = encode::held(dorvask::encode_block(code, image, pixels, dorvask::Container::img_file));
    file(name + ".img", encode::img_file(image.width, image.height, code, block));
    samples_.push_back({name, image.frames, 0, 0, 0, 1, image.frames, name + ".img"});
  }

  void raw(Sample sample, const Bytes& bytes) {
    file(sample.input, bytes);
    samples_.push_back(std::move(sample));
  }

  void list() {
    std::ofstream out(folder_ + "/samples.list");
    for (const Sample& s : samples_) {
      out << s.name << ' ' << s.files << ' ' << s.width << ' ' << s.height << ' ' << s.size << ' ' << "0x"
          << std::hex << s.compression << std::dec << ' ' << s.frames << ' ' << s.input << '\n';
    }
    if (!out) throw std::runtime_error("cannot write " + folder_ + "/samples.list");
  }

 private:
  std::string folder_;
  std::vector<Sample> samples_;
};

void write_samples(Writer& w) {
  w.file("palette.col", encode::palette_bytes(encode::ramp_palette()));

  // Code 0: plain indices after the header.
  w.img("plain", 0x0, {face(64, 48)});

  // A raw block of plain indices 100 bytes into a larger file, found through
  // a negative frame count.
  const Canvas inset = checks(32, 32, 4);
  Bytes container(100, 0x5a);
  container.insert(container.end(), inset.pixels.begin(), inset.pixels.end());
  container.insert(container.end(), 50, 0xa5);
  w.raw({"raw_at_offset", 1, inset.width, inset.height, static_cast<unsigned>(inset.pixels.size()), 0, -100,
         "container.bin"},
        container);

  // Stored codes 1 and 0x800: the block is the picture itself.
  w.img("stored_1", 0x1, {bands(48, 32)});
  w.img("stored_800", 0x800, {bands(48, 32)});

  // Code 2: one byte run-length stream, and one stream per frame.
  w.img("rle", 0x2, {bands(64, 48)});
  std::vector<Canvas> bounce;
  for (int i = 0; i < 4; ++i) bounce.push_back(ball(48, 32, i, 4, true));
  w.img("rle_frames", 0x2, bounce);

  // Row tables: codes 0x108 and 0x1108 with one frame, 0x108 with three.
  w.img("rows", 0x108, {face(64, 48)});
  w.img("rows_1108", 0x1108, {bands(64, 48)});
  std::vector<Canvas> rolling;
  for (int i = 0; i < 3; ++i) rolling.push_back(ball(48, 32, i, 3, true));
  w.img("rows_frames", 0x108, rolling);

  // Fixed-stride rows, 256 bytes apart: codes 0x100, 0x101 and 0x900.
  w.img("stride_100", 0x100, {checks(48, 32, 8)});
  w.img("stride_101", 0x101, {face(48, 32)});
  w.img("stride_900", 0x900, {bands(48, 32)});

  // Sparse frame records: code 0x900 with four frames on a black background.
  std::vector<Canvas> sparse;
  for (int i = 0; i < 4; ++i) sparse.push_back(ball(40, 40, i, 4, false));
  w.img("sparse_frames", 0x900, sparse);

  w.list();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_samples FOLDER\n";
    return 1;
  }
  try {
    Writer writer(argv[1]);
    write_samples(writer);
  } catch (const std::exception& error) {
    std::cerr << "make_samples: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
