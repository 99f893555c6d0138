// Shared helpers for the decoder tests: hex fixtures, image states, calling a
// decoder and collecting what it wrote, and generated pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decode/decoders.hpp"
#include "decode/dispatch.hpp"
#include "fixtures.hpp"
#include "support/bytes.hpp"

namespace dorvask::test {

// "81 07 7f" -> {0x81, 0x07, 0x7F}; "x3" after a byte repeats it three times
// in all ("07x3" -> 07 07 07).
inline Bytes hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    const std::size_t times = token.find('x');
    const auto value = static_cast<std::uint8_t>(std::stoul(token.substr(0, times), nullptr, 16));
    const std::size_t count = times == std::string::npos ? 1 : std::stoul(token.substr(times + 1));
    out.insert(out.end(), count, value);
  }
  return out;
}

inline Bytes repeat(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

// One run-length stream decoded from its first byte with a given budget.
struct StreamCase {
  const char* what;
  std::uint16_t width;
  std::int32_t budget;
  Bytes stream;
  Bytes expected;
};

inline ImageDesc image(std::uint16_t width, std::uint16_t height, std::int32_t frames = 1, std::uint32_t data_size = 0,
                       std::uint16_t compression = 0) {
  ImageDesc desc;
  desc.width = width;
  desc.height = height;
  desc.frames = frames;
  desc.data_size = data_size;
  desc.compression = compression;
  return desc;
}

// Runs `decode(block, out)` into an output buffer of `room` bytes and returns
// the bytes written before the cursor it reached; the rest of the buffer
// must stay untouched.
template <typename Decode>
Bytes written(const Bytes& block, std::size_t room, Decode decode) {
  constexpr std::uint8_t kUntouched = 0xEE;
  std::vector<std::uint8_t> buffer(room, kUntouched);
  BlockReader reader(block);
  IndexSink writer(buffer);
  decode(reader, writer);
  const std::size_t cursor = writer.cursor();
  EXPECT_LE(cursor, room);
  for (std::size_t i = cursor; i < room; ++i) {
    if (buffer[i] != kUntouched) {
      ADD_FAILURE() << "byte " << i << " written past the returned cursor " << cursor;
      break;
    }
  }
  buffer.resize(cursor);
  return buffer;
}

// A run-length stream decoder of decode/decoders.hpp, and what it writes into
// `room` bytes from the stream's first byte with `budget`.
using StreamDecoder = void (*)(std::uint16_t width, const BlockReader& block, IndexSink& out, std::int64_t source,
                               std::int32_t budget);
inline Bytes stream_written(StreamDecoder decode, std::uint16_t width, std::int32_t budget, const Bytes& stream,
                            std::size_t room) {
  return written(stream, room, [&](const BlockReader& block, IndexSink& out) { decode(width, block, out, 0, budget); });
}

// The whole output buffer of `image` after run_decoder, as the dispatch fills
// it (zeros where nothing was written).
inline Bytes dispatched(const ImageDesc& image, const Bytes& block) {
  Bytes out(static_cast<std::size_t>(image.total_pixels()), 0);
  EXPECT_TRUE(run_decoder(image, BlockReader(block), out));
  return out;
}

// Pictures for round trips: every kind is a different mix of runs and detail.
enum class Picture { noise, stripes, gradient, shapes, sparse, flat };

inline Bytes picture(Picture kind, std::uint16_t width, std::uint16_t height, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(std::size_t{width} * height);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      std::uint8_t& p = out[y * width + x];
      switch (kind) {
        case Picture::noise:
          p = static_cast<std::uint8_t>(random());
          break;
        case Picture::stripes:
          p = static_cast<std::uint8_t>((x / 5 + y) % 3 + 1);
          break;
        case Picture::gradient:
          p = static_cast<std::uint8_t>((x + 2 * y + seed) & 0xFF);
          break;
        case Picture::shapes: {
          const long dx = static_cast<long>(x) - width / 2;
          const long dy = static_cast<long>(y) - height / 2;
          p = dx * dx + dy * dy < long{width} * width / 9 ? 200 : (x % 16 < 8 ? 40 : 41);
          break;
        }
        case Picture::sparse:
          p = random() % 7 == 0 ? static_cast<std::uint8_t>(random() | 1) : 0;
          break;
        case Picture::flat:
          p = static_cast<std::uint8_t>(seed);
          break;
      }
    }
  }
  return out;
}

using encode::rows_of;

}  // namespace dorvask::test
