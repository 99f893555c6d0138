// Deterministic pictures for the benchmarks and the comparison inputs.
#pragma once

#include <algorithm>
#include <array>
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

// The palette make_art's pictures are drawn for: 16 ramps of 16 shades, each
// ramp running from near black through its hue to a pale tint. All 256
// colours differ, so a peer that builds its own palette from the colours
// keeps every one of them.
inline std::vector<std::uint8_t> art_palette() {
  constexpr std::uint8_t kHues[16][3] = {{200, 40, 40},  {220, 120, 30},  {230, 200, 50}, {120, 200, 40},
                                         {40, 160, 60},  {40, 180, 160},  {40, 120, 220}, {60, 60, 200},
                                         {130, 60, 200}, {200, 60, 170},  {150, 100, 60}, {110, 110, 110},
                                         {90, 140, 100}, {170, 150, 120}, {70, 90, 130},  {180, 180, 200}};
  std::vector<std::uint8_t> palette;
  for (const auto& hue : kHues) {
    for (int shade = 0; shade < 16; ++shade) {
      for (const int c : hue) {
        // Darker than the hue below shade 9, blended towards white above.
        const int value = shade < 10 ? 4 + (c - 4) * (shade + 1) / 10 : c + (250 - c) * (shade - 9) / 7;
        palette.push_back(static_cast<std::uint8_t>(value));
      }
    }
  }
  return palette;
}

// Game art as a palette of 16 ramps of 16 shades lays it out: index
// 16 * ramp + shade, shade 0 darkest. A sky shaded down one ramp with
// ordered dithering between shades, textured ground, a scattering of shaded
// and outlined objects (boxes, bricks, round shapes) and a few patches of
// noise (sparks, static), so a picture holds long runs, short repeats and
// some bytes no compressor can shorten, and uses nearly every index.
inline std::vector<std::uint8_t> make_art(std::uint16_t width, std::uint16_t height, std::uint32_t seed) {
  constexpr std::array<std::array<std::uint8_t, 4>, 4> kBayer = {
      {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}}};
  const auto index = [](std::uint32_t ramp, std::uint32_t shade) {
    return static_cast<std::uint8_t>(16 * (ramp % 16) + std::min<std::uint32_t>(shade, 15));
  };
  std::vector<std::uint8_t> pixels(std::size_t{width} * height);
  if (pixels.empty()) return pixels;
  Noise noise(seed + 0x51ED);
  const auto pick = [&noise](std::uint32_t count) { return noise.next() % count; };

  // Sky over the top 45 %, ground below, each from its own ramp.
  const std::uint32_t horizon = std::max(1u, height * 45u / 100u);
  const std::uint32_t sky = pick(16);
  const std::uint32_t ground = (sky + 1 + pick(15)) % 16;
  // The ground's texture: shades on an 8 x 8 grid, blended in between.
  const std::size_t grid_across = width / 8u + 2;
  std::vector<std::uint8_t> grid(grid_across * (height / 8u + 2));
  for (auto& shade : grid) shade = static_cast<std::uint8_t>(4 + pick(8));
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = pixels.data() + std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t level16;  // shade times 16, dithered down to a shade
      std::uint32_t ramp;
      if (y < horizon) {
        ramp = sky;
        level16 = 15 * 16 - y * 15 * 16 / horizon;
      } else {
        ramp = ground;
        const std::size_t gx = x / 8, gy = y / 8, fx = x % 8, fy = y % 8;
        const std::uint32_t a = grid[gy * grid_across + gx], b = grid[gy * grid_across + gx + 1];
        const std::uint32_t c = grid[(gy + 1) * grid_across + gx], d = grid[(gy + 1) * grid_across + gx + 1];
        level16 = static_cast<std::uint32_t>(
            (a * (8 - fx) * (8 - fy) + b * fx * (8 - fy) + c * (8 - fx) * fy + d * fx * fy) / 4);
      }
      row[x] = index(ramp, level16 / 16 + (level16 % 16 > kBayer[y % 4][x % 4] ? 1 : 0));
    }
  }

  // Objects: about one per 5,000 pixels, 8 to 56 pixels across.
  const std::size_t objects = std::max<std::size_t>(4, pixels.size() / 5000);
  for (std::size_t n = 0; n < objects; ++n) {
    const std::uint32_t w = 8 + pick(49), h = 8 + pick(49);
    const std::uint32_t left = pick(width), top = pick(height);
    const std::uint32_t ramp = pick(16), kind = pick(3);
    for (std::uint32_t dy = 0; dy < h && top + dy < height; ++dy) {
      for (std::uint32_t dx = 0; dx < w && left + dx < width; ++dx) {
        const bool edge = dx == 0 || dy == 0 || dx == w - 1 || dy == h - 1;
        std::uint32_t shade = 13 - 10 * (dx + dy) / (w + h);  // lit from the top left
        if (kind == 1) {
          // Bricks of 8 x 4 with a mortar shade between them.
          const bool mortar = dy % 4 == 3 || (dx + (dy / 4 % 2) * 4) % 8 == 7;
          shade = mortar ? 3 : shade;
        } else if (kind == 2) {
          // A round shape: only pixels inside the ellipse, outlined.
          const std::int64_t cx = 2 * std::int64_t{dx} - (w - 1), cy = 2 * std::int64_t{dy} - (h - 1);
          const std::int64_t r = std::int64_t{w} * w * cy * cy + std::int64_t{h} * h * cx * cx;
          const std::int64_t limit = std::int64_t{w} * w * h * h;
          if (r > limit) continue;
          if (r > limit * 8 / 10) shade = 1;
        }
        if (edge && kind != 2) shade = 1;
        pixels[std::size_t{top + dy} * width + left + dx] = index(ramp, shade);
      }
    }
  }

  // Noise: one 16 x 16 patch of any index per 20,000 pixels, about 1 % of the picture.
  const std::size_t patches = std::max<std::size_t>(1, pixels.size() / 20000);
  for (std::size_t n = 0; n < patches; ++n) {
    const std::uint32_t left = pick(width), top = pick(height);
    for (std::uint32_t dy = 0; dy < 16 && top + dy < height; ++dy) {
      for (std::uint32_t dx = 0; dx < 16 && left + dx < width; ++dx) {
        pixels[std::size_t{top + dy} * width + left + dx] = static_cast<std::uint8_t>(noise.next());
      }
    }
  }
  return pixels;
}

}  // namespace dorvask_bench
