// What PNG's row filters would do to dorvask's files: for each filter choice,
// the zlib stream's size and the time to filter and compress, through
// libdeflate as the writer uses it, summed over the given pictures.
//
//   png_filters WIDTH HEIGHT OFFSET LEVEL FILE...
//
// Each FILE holds WIDTH x HEIGHT indices from byte OFFSET. The choices: one
// filter type for every row (0 none, 1 sub, 2 up, 3 average, 4 Paeth), and
// per row the type whose filtered bytes, read as signed, have the smallest
// sum of magnitudes (the usual adaptive heuristic). Times are the median of
// five passes over all files, in one process, so start-up and I/O are left out.
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kAdaptive = 5;
constexpr int kPasses = 5;

std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Row `row` (with `above`, zeros for the first row) filtered by `type` into `out`.
void filter_row(int type, const std::uint8_t* row, const std::uint8_t* above, std::size_t width, std::uint8_t* out) {
  for (std::size_t x = 0; x < width; ++x) {
    const int a = x > 0 ? row[x - 1] : 0, b = above[x], c = x > 0 ? above[x - 1] : 0;
    int predicted = 0;
    if (type == 1) predicted = a;
    if (type == 2) predicted = b;
    if (type == 3) predicted = (a + b) / 2;
    if (type == 4) predicted = paeth(a, b, c);
    out[x] = static_cast<std::uint8_t>(row[x] - predicted);
  }
}

std::size_t magnitude(const std::uint8_t* bytes, std::size_t count) {
  std::size_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += static_cast<std::size_t>(std::abs(static_cast<std::int8_t>(bytes[i])));
  return sum;
}

// The rows behind their filter bytes, as the IDAT stream holds them.
void filter_picture(int choice, const std::uint8_t* pixels, std::size_t width, std::size_t height, Bytes& rows) {
  rows.resize((width + 1) * height);
  const Bytes zeros(width, 0);
  Bytes trial(width);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + y * width;
    const std::uint8_t* above = y > 0 ? row - width : zeros.data();
    std::uint8_t* out = rows.data() + y * (width + 1);
    int type = choice;
    if (choice == kAdaptive) {
      std::size_t best = SIZE_MAX;
      for (int t = 0; t < 5; ++t) {
        filter_row(t, row, above, width, trial.data());
        const std::size_t score = magnitude(trial.data(), width);
        if (score < best) {
          best = score;
          type = t;
        }
      }
    }
    out[0] = static_cast<std::uint8_t>(type);
    filter_row(type, row, above, width, out + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fputs("usage: png_filters WIDTH HEIGHT OFFSET LEVEL FILE...\n", stderr);
    return 2;
  }
  const std::size_t width = std::strtoul(argv[1], nullptr, 0);
  const std::size_t height = std::strtoul(argv[2], nullptr, 0);
  const std::size_t offset = std::strtoul(argv[3], nullptr, 0);
  const int level = std::atoi(argv[4]);
  std::vector<Bytes> pictures;
  for (int i = 5; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < offset + width * height) {
      std::fprintf(stderr, "png_filters: %s is short\n", argv[i]);
      return 1;
    }
    pictures.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                          bytes.begin() + static_cast<std::ptrdiff_t>(offset + width * height));
  }
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  if (compressor == nullptr) return 1;
  static const char* const kNames[] = {"none", "sub", "up", "average", "paeth", "adaptive"};
  std::printf("%-9s %12s %10s\n", "filter", "bytes", "ms");
  Bytes rows, stream;
  for (int choice = 0; choice <= kAdaptive; ++choice) {
    std::size_t total = 0;
    std::vector<double> times;
    for (int pass = 0; pass < kPasses; ++pass) {
      total = 0;
      const auto start = std::chrono::steady_clock::now();
      for (const Bytes& picture : pictures) {
        filter_picture(choice, picture.data(), width, height, rows);
        stream.resize(libdeflate_zlib_compress_bound(compressor, rows.size()));
        total += libdeflate_zlib_compress(compressor, rows.data(), rows.size(), stream.data(), stream.size());
      }
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%-9s %12zu %10.1f\n", kNames[choice], total, times[kPasses / 2]);
  }
  libdeflate_free_compressor(compressor);
  return 0;
}
