// Long byte run-length streams are decoded in bulk away from the ends of the
// block and of the output, and packet by packet near them. Every way a
// stream can end must give the same bytes on either side of that boundary.
#include <gtest/gtest.h>

#include "support/decode_support.hpp"

namespace dorvask {
namespace {

using test::Bytes;
using test::join;

constexpr std::uint16_t kWidth = 100;

// Runs and literals of every length, a few thousand bytes of them.
Bytes long_picture() {
  return join({test::picture(test::Picture::shapes, kWidth, 12, 1), test::picture(test::Picture::noise, kWidth, 12, 2),
               test::picture(test::Picture::stripes, kWidth, 12, 3)});
}

Bytes decode(const Bytes& stream, std::int32_t budget, std::size_t room) {
  const ImageDesc state = test::image(kWidth, 1);
  return test::written(stream, room, [&](const BlockReader& block, IndexSink& out) {
    unpack_byte_rle(state.width, block, out, 0, budget);
  });
}

// Where each packet starts in the stream and how many bytes it writes.
struct Packet {
  std::int32_t start;
  std::size_t output;
};

std::vector<Packet> packets_of(const Bytes& stream) {
  std::vector<Packet> packets;
  for (std::size_t at = 0; at < stream.size();) {
    const std::uint8_t control = stream[at];
    const bool run = control >= 0x80;
    packets.push_back({static_cast<std::int32_t>(at), run ? control - 127u : control + 1u});
    at += run ? 2 : control + 2u;
  }
  return packets;
}

TEST(LongByteRleStream, EveryOutputSizeGetsThePicturesStart) {
  const Bytes pixels = long_picture();
  const Bytes stream = encode::byte_rle(pixels, kWidth);
  for (std::size_t room = 0; room <= pixels.size(); ++room) {
    ASSERT_EQ(decode(stream, static_cast<std::int32_t>(stream.size()), room),
              Bytes(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(room)))
        << "room " << room;
  }
}

TEST(LongByteRleStream, EveryBudgetEndsAfterTheWholePacketItReaches) {
  const Bytes pixels = long_picture();
  const Bytes stream = encode::byte_rle(pixels, kWidth);
  const std::vector<Packet> packets = packets_of(stream);
  std::size_t expected = 0;
  std::size_t next = 0;
  for (std::int32_t budget = 1; budget <= static_cast<std::int32_t>(stream.size()); ++budget) {
    // The packet that starts before the budget runs out is written whole.
    while (next < packets.size() && packets[next].start < budget) expected += packets[next++].output;
    ASSERT_EQ(decode(stream, budget, pixels.size()),
              Bytes(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(expected)))
        << "budget " << budget;
  }
}

TEST(LongByteRleStream, TooWideLiteralStopsTheStreamWhereverItStands) {
  const Bytes pixels = long_picture();
  const Bytes stream = encode::byte_rle(pixels, kWidth);
  const Bytes too_wide = join({Bytes{0x7F}, Bytes(128, 0x55)});
  for (const Packet& packet : packets_of(stream)) {
    const auto cut = stream.begin() + packet.start;
    const Bytes damaged = join({Bytes(stream.begin(), cut), too_wide, Bytes(cut, stream.end())});
    std::size_t before = 0;
    for (const Packet& earlier : packets_of(Bytes(stream.begin(), cut))) before += earlier.output;
    ASSERT_EQ(decode(damaged, static_cast<std::int32_t>(damaged.size()), pixels.size()),
              Bytes(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(before)))
        << "wide literal at " << packet.start;
  }
}

}  // namespace
}  // namespace dorvask
