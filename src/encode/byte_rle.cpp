// Byte run-length streams written from indices, the inverse of their decoder.
// Grammar: see the head of decode/byte_rle.cpp.
#include <algorithm>

#include "core/layout.hpp"
#include "encode/packets.hpp"

namespace dorvask::encode {

using namespace layout;

Bytes byte_rle(std::span<const std::uint8_t> pixels, std::uint16_t width) {
  Bytes out;
  out.reserve(pixels.size() + pixels.size() / kMaxByteLiteral + 2);
  split_packets(
      pixels, 2, kMaxByteRun, std::min<std::size_t>(kMaxByteLiteral, width),
      [&](std::uint8_t value, std::size_t count) {
        out.push_back(static_cast<std::uint8_t>(count + kByteRunBias));
        out.push_back(value);
      },
      [&](std::span<const std::uint8_t> literal) {
        out.push_back(static_cast<std::uint8_t>(literal.size() - 1));
        out.insert(out.end(), literal.begin(), literal.end());
      });
  return out;
}

Result<Bytes> byte_rle_frames(const std::vector<Bytes>& frames, std::uint16_t width) {
  if (frames.empty() || frames.size() > static_cast<std::size_t>(kMaxTableFrames)) {
    return message::encode_frame_limit(kCodeOfCaller, kMaxTableFrames, static_cast<std::int64_t>(frames.size()));
  }
  Bytes out(static_cast<std::size_t>(kFramedStreamsStart), 0);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (static_cast<std::int64_t>(out.size()) > kMaxFramedOffset) return message::encode_offset_limit(kCodeOfCaller);
    set16(out, static_cast<std::size_t>(kFrameTableStart) + 2 * i, static_cast<std::uint32_t>(out.size()));
    const Bytes stream = byte_rle(frames[i], width);
    out.insert(out.end(), stream.begin(), stream.end());
  }
  if (static_cast<std::int64_t>(out.size()) > kMaxFramedOffset) return message::encode_offset_limit(kCodeOfCaller);
  set16(out, static_cast<std::size_t>(kFrameEndField), static_cast<std::uint32_t>(out.size()));
  return out;
}

}  // namespace dorvask::encode
