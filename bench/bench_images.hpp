// Deterministic pictures for the benchmarks and the comparison inputs.
#pragma once

#include <cstdint>
#include <vector>

namespace dorvask_bench {

// A small fast generator; the same seed always gives the same bytes.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed * 2654435761u + 0x9e3779b9u) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
};

// Tiles of 32 x 32 pixels, each flat, a stepped gradient or noise, as in
// game art: large flat areas, shading and detail. `noise_percent` of the
// tiles are noise and the rest split evenly between flat and gradient ones,
// so a low share gives run-heavy streams and a high one literal-heavy ones.
inline std::vector<std::uint8_t> make_picture(std::uint16_t width, std::uint16_t height, std::uint32_t seed,
                                              std::uint32_t noise_percent = 33) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height);
  Noise noise(seed + 1);
  const std::size_t tiles_across = (width + 31u) / 32u;
  const std::size_t tiles_down = (height + 31u) / 32u;
  std::vector<std::uint32_t> kinds(tiles_across * tiles_down);
  for (auto& kind : kinds) kind = noise.next();
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint32_t kind = kinds[(y / 32) * tiles_across + x / 32];
      const auto base = static_cast<std::uint8_t>(kind >> 8);
      std::uint8_t value;
      if (kind % 100 < noise_percent) {
        value = static_cast<std::uint8_t>(noise.next());
      } else if ((kind >> 16) % 2 == 0) {
        value = base;
      } else {
        value = static_cast<std::uint8_t>(base + (x % 32) / 4 + (y % 32) / 8);
      }
      pixels[y * width + x] = value;
    }
  }
  return pixels;
}

}  // namespace dorvask_bench
