// Makes the inputs that bench/compare.sh and bench/png_compare.sh time
// dorvask and its peers on.
//
//   make_inputs palette FILE [KIND]                  768-byte palette
//   make_inputs raw WIDTH HEIGHT FRAMES FILE [KIND]  raw index block, frames back to back
//   make_inputs rle WIDTH HEIGHT FILE [KIND]         the same image as one code 2 stream
//   make_inputs img WIDTH HEIGHT COUNT DIR [KIND]    COUNT IMG files (header, code 0)
//
// The pictures are deterministic. KIND "tiles" (the default) mixes flat,
// gradient and noise tiles, so a run-length stream of them holds both long
// runs and long literals; KIND "art" draws game-art scenes for the palette
// of 16 ramps that "palette FILE art" writes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_images.hpp"
#include "fixtures.hpp"

namespace {

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

int usage() {
  std::fputs(
      "usage: make_inputs palette FILE [tiles|art]\n"
      "       make_inputs raw WIDTH HEIGHT FRAMES FILE [tiles|art]\n"
      "       make_inputs rle WIDTH HEIGHT FILE [tiles|art]\n"
      "       make_inputs img WIDTH HEIGHT COUNT DIR [tiles|art]\n",
      stderr);
  return 2;
}

std::uint16_t arg16(const char* text) { return static_cast<std::uint16_t>(std::strtoul(text, nullptr, 0)); }

enum class Kind { tiles, art, unknown };

// The optional last argument, at argv[at] when argc reaches it.
Kind kind_at(int argc, char** argv, int at) {
  if (argc <= at) return Kind::tiles;
  const std::string kind = argv[at];
  return kind == "tiles" ? Kind::tiles : kind == "art" ? Kind::art : Kind::unknown;
}

std::vector<std::uint8_t> picture(Kind kind, std::uint16_t width, std::uint16_t height, std::uint32_t seed) {
  return kind == Kind::art ? dorvask_bench::make_art(width, height, seed)
                           : dorvask_bench::make_picture(width, height, seed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string command = argv[1];
  if (command == "palette" && (argc == 3 || argc == 4)) {
    const Kind kind = kind_at(argc, argv, 3);
    if (kind == Kind::unknown) return usage();
    const auto palette = kind == Kind::art ? dorvask_bench::art_palette()
                                           : dorvask::encode::palette_bytes(dorvask::encode::distinct_palette());
    return write_file(argv[2], palette) ? 0 : 1;
  }
  const Kind kind = kind_at(argc, argv, command == "rle" ? 5 : 6);
  if (kind == Kind::unknown) return usage();
  if (command == "raw" && (argc == 6 || argc == 7)) {
    const std::uint16_t width = arg16(argv[2]);
    const std::uint16_t height = arg16(argv[3]);
    const int frames = std::atoi(argv[4]);
    std::vector<std::uint8_t> block;
    for (int frame = 0; frame < frames; ++frame) {
      const auto image = picture(kind, width, height, static_cast<std::uint32_t>(frame));
      block.insert(block.end(), image.begin(), image.end());
    }
    return write_file(argv[5], block) ? 0 : 1;
  }
  if (command == "rle" && (argc == 5 || argc == 6)) {
    const std::uint16_t width = arg16(argv[2]);
    const std::uint16_t height = arg16(argv[3]);
    return write_file(argv[4], dorvask::encode::byte_rle(picture(kind, width, height, 0), width)) ? 0 : 1;
  }
  if (command == "img" && (argc == 6 || argc == 7)) {
    const std::uint16_t width = arg16(argv[2]);
    const std::uint16_t height = arg16(argv[3]);
    const int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
      const auto image = picture(kind, width, height, static_cast<std::uint32_t>(i));
      char name[32];
      std::snprintf(name, sizeof name, "/%05d.img", i);
      if (!write_file(argv[5] + std::string(name), dorvask::encode::img_file(width, height, 0, image))) return 1;
    }
    return 0;
  }
  return usage();
}
