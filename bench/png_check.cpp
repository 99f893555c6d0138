// Checks PNG files against the palette indices they were made from, with
// libspng as the independent reader, for bench/png_compare.sh.
//
//   png_check [--exact] PALETTE WIDTH HEIGHT OFFSET < LIST
//
// LIST holds one pair a line: a source file whose WIDTH x HEIGHT indices
// start at byte OFFSET, and the PNG made from it. A PNG that is indexed with
// the same palette (the 256 entries in the palette file's order, or a
// prefix of them that covers every index used, at any bit depth) must hold
// the same indices.
// A peer that builds its own palette from the colours (reordered, shrunk, or
// at a lower bit depth) is checked pixel by pixel instead: each pixel's
// colour must be the palette colour of the source index. --exact accepts the
// first way only. The last line of output counts the files checked each way;
// the exit status is 1 when any file fails.
#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

bool read_file(const std::string& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

struct FreeContext {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

enum class Outcome { same_indices, same_colours, failed };

struct Checker {
  Bytes palette;  // 768 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t offset = 0;
  bool exact = false;

  Outcome fail(const std::string& png, const std::string& why) const {
    std::fprintf(stderr, "png_check: %s: %s\n", png.c_str(), why.c_str());
    return Outcome::failed;
  }

  // Decodes `png` in `format`; an empty result means failure, reported.
  Bytes decode(const Bytes& file, int format, spng_plte* plte, spng_ihdr* ihdr, std::string& why) const {
    std::unique_ptr<spng_ctx, FreeContext> ctx(spng_ctx_new(0));
    std::size_t size = 0;
    int status = ctx ? 0 : SPNG_EMEM;
    if (status == 0) status = spng_set_png_buffer(ctx.get(), file.data(), file.size());
    if (status == 0) status = spng_set_image_limits(ctx.get(), 1u << 16, 1u << 16);
    if (status == 0) status = spng_get_ihdr(ctx.get(), ihdr);
    if (status == 0) status = spng_decoded_image_size(ctx.get(), format, &size);
    Bytes out(size);
    if (status == 0) status = spng_decode_image(ctx.get(), out.data(), out.size(), format, SPNG_DECODE_TRNS);
    if (status == 0 && plte != nullptr) {
      status = spng_get_plte(ctx.get(), plte);
      if (status == SPNG_ECHUNKAVAIL) {
        plte->n_entries = 0;
        status = 0;
      }
    }
    if (status != 0) {
      why = spng_strerror(status);
      out.clear();
    }
    return out;
  }

  Outcome check(const std::string& source_path, const std::string& png) const {
    Bytes source, file;
    if (!read_file(source_path, source)) return fail(png, "cannot read the source " + source_path);
    const std::size_t pixels = std::size_t{width} * height;
    if (source.size() < offset + pixels) return fail(png, "the source " + source_path + " is short");
    const std::uint8_t* indices = source.data() + offset;
    if (!read_file(png, file)) return fail(png, "cannot read it");

    std::string why;
    spng_ihdr ihdr{};
    spng_plte plte{};
    const Bytes native = decode(file, SPNG_FMT_PNG, &plte, &ihdr, why);
    if (native.empty()) return fail(png, why);
    if (ihdr.width != width || ihdr.height != height) {
      return fail(png, std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) + ", not " +
                           std::to_string(width) + " x " + std::to_string(height));
    }
    // Indexed at any depth: rows of packed indices, most significant bits
    // first, unpacked here to a byte each.
    const bool indexed = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
    Bytes unpacked;
    if (indexed && ihdr.bit_depth < 8) {
      const std::size_t depth = ihdr.bit_depth;
      const std::size_t row_bytes = (std::size_t{width} * depth + 7) / 8;
      unpacked.resize(pixels);
      for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
          const std::size_t bit = x * depth;
          const unsigned byte = native[y * row_bytes + bit / 8];
          unpacked[y * width + x] = static_cast<std::uint8_t>((byte >> (8 - depth - bit % 8)) & ((1u << depth) - 1));
        }
      }
    }
    const std::uint8_t* const read = unpacked.empty() ? native.data() : unpacked.data();
    bool same_palette = indexed;
    for (std::uint32_t i = 0; same_palette && i < plte.n_entries; ++i) {
      same_palette = plte.entries[i].red == palette[3 * i] && plte.entries[i].green == palette[3 * i + 1] &&
                     plte.entries[i].blue == palette[3 * i + 2];
    }
    if (same_palette) {
      for (std::size_t i = 0; i < pixels; ++i) {
        if (read[i] >= plte.n_entries || read[i] != indices[i]) {
          return fail(png, "index " + std::to_string(read[i]) + " at pixel " + std::to_string(i) + ", not " +
                               std::to_string(indices[i]));
        }
      }
      return Outcome::same_indices;
    }
    if (exact) return fail(png, "not indexed with the palette file's entries in order");

    spng_ihdr again{};
    const Bytes rgb = decode(file, SPNG_FMT_RGB8, nullptr, &again, why);
    if (rgb.size() != pixels * 3) return fail(png, why.empty() ? "cannot decode it to RGB" : why);
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint8_t* want = palette.data() + 3 * std::size_t{indices[i]};
      if (std::memcmp(rgb.data() + 3 * i, want, 3) != 0) {
        return fail(png, "pixel " + std::to_string(i) + " is not the colour of index " + std::to_string(indices[i]));
      }
    }
    return Outcome::same_colours;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  Checker checker;
  if (arg < argc && std::strcmp(argv[arg], "--exact") == 0) {
    checker.exact = true;
    ++arg;
  }
  if (argc - arg != 4) {
    std::fputs("usage: png_check [--exact] PALETTE WIDTH HEIGHT OFFSET < LIST\n", stderr);
    return 2;
  }
  if (!read_file(argv[arg], checker.palette) || checker.palette.size() != 768) {
    std::fprintf(stderr, "png_check: %s: not a 768-byte palette\n", argv[arg]);
    return 2;
  }
  checker.width = static_cast<std::uint32_t>(std::strtoul(argv[arg + 1], nullptr, 0));
  checker.height = static_cast<std::uint32_t>(std::strtoul(argv[arg + 2], nullptr, 0));
  checker.offset = std::strtoul(argv[arg + 3], nullptr, 0);

  std::size_t counts[3] = {};
  std::string source, png;
  while (std::cin >> source >> png) ++counts[static_cast<int>(checker.check(source, png))];
  std::printf("%zu same indices and palette, %zu same colours with a palette of their own, %zu failed\n", counts[0],
              counts[1], counts[2]);
  return counts[2] == 0 && counts[0] + counts[1] != 0 ? 0 : 1;
}
