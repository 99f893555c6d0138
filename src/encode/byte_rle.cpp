// Byte run-length streams written from indices, the inverse of their decoder.
// Grammar: see the head of decode/byte_rle.cpp.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/layout.hpp"
#include "encode/packets.hpp"
#include "encode/parallel.hpp"

namespace dorvask::encode {

using namespace layout;

namespace {

// The packets' bounds for a stream of `width`-pixel rows.
std::size_t max_literal_of(std::uint16_t width) { return std::min<std::size_t>(kMaxByteLiteral, width); }

// The most bytes a packet takes: a control byte and 128 literals.
constexpr std::size_t kMaxPacketBytes = 1 + kMaxByteLiteral;

// Appends the packets from the one starting at `i` up to the first that
// starts at or past `until`, calling `at_start(position, offset)` before
// each (`offset` where its bytes go in `out`), and returns where that first
// one starts. The packets are made in a small buffer and appended a piece
// at a time, cheaper than growing the stream a packet at a time.
template <typename AtStart>
std::size_t put_packets(std::span<const std::uint8_t> pixels, std::size_t i, std::size_t until, std::size_t max_literal,
                        Bytes& out, AtStart at_start) {
  std::array<std::uint8_t, 8192> piece;
  std::size_t used = 0;
  while (i < until) {
    if (used > piece.size() - kMaxPacketBytes) {
      out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(used));
      used = 0;
    }
    at_start(i, out.size() + used);
    const Packet packet = next_packet(pixels, i, 2, kMaxByteRun, max_literal);
    if (packet.run) {
      piece[used] = static_cast<std::uint8_t>(packet.length + kByteRunBias);
      piece[used + 1] = pixels[i];
      used += 2;
    } else {
      piece[used] = static_cast<std::uint8_t>(packet.length - 1);
      std::memcpy(piece.data() + used + 1, pixels.data() + i, packet.length);
      used += packet.length + 1;
    }
    i += packet.length;
  }
  out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(used));
  return i;
}

std::size_t put_packets(std::span<const std::uint8_t> pixels, std::size_t i, std::size_t until, std::size_t max_literal,
                        Bytes& out) {
  return put_packets(pixels, i, until, max_literal, out, [](std::size_t, std::size_t) {});
}

// One stretch of the pixels, parsed as if a packet started at its first
// byte, up to the first packet that starts at or past the next stretch.
struct Stretch {
  std::size_t begin = 0;
  std::size_t next = 0;  // where the first packet past the stretch starts
  Bytes out;
  // The packets that start in the stretch's window: where each starts, and
  // where its bytes begin in `out`.
  std::vector<std::pair<std::size_t, std::size_t>> starts;
};

// Where the stitch looks for the true parse to meet a stretch's own. The
// two meet at the first packet boundary they share, which in pictures comes
// within a few packets; where it does not come in the window, the stretch
// is parsed again from where the true parse stands.
// The window is the stretch's first kStitchWindow bytes, or its first
// kStitchStarts packets where they reach further (long literals, as two
// values dithered make, meet only at the next pair of equal bytes).
constexpr std::size_t kStitchWindow = 4096;
constexpr std::size_t kStitchStarts = 256;

}  // namespace

Bytes byte_rle(std::span<const std::uint8_t> pixels, std::uint16_t width) {
  Bytes out;
  out.reserve(pixels.size() + pixels.size() / kMaxByteLiteral + 2);
  const std::size_t max_literal = max_literal_of(width);
  put_packets(pixels, 0, pixels.size(), max_literal, out);
  return out;
}

Bytes byte_rle(std::span<const std::uint8_t> pixels, std::uint16_t width, std::size_t parts, unsigned threads,
               std::vector<StreamMark>* marks) {
  const std::size_t count = std::clamp<std::size_t>(parts, 1, std::max<std::size_t>(pixels.size(), 1));
  if (count == 1) return byte_rle(pixels, width);
  const std::size_t max_literal = max_literal_of(width);
  std::vector<Stretch> stretches(count);
  for (std::size_t p = 0; p < count; ++p) stretches[p].begin = pixels.size() * p / count;
  // The first stretch's output becomes the stream: its pages are faulted
  // in beside the parse, which the stitch would otherwise wait for.
  stretches[0].out.reserve(pixels.size() + pixels.size() / kMaxByteLiteral + 2);
  const PrefaultAhead pages(std::span<const std::uint8_t>(stretches[0].out.data(), stretches[0].out.capacity()),
                            PrefaultAhead::Access::write);
  run_tasks(count, threads, [&](std::size_t p) {
    Stretch& stretch = stretches[p];
    const std::size_t limit = p + 1 < count ? stretches[p + 1].begin : pixels.size();
    // The first stretch's parse is the true one, which starts at its
    // first byte: its starts are never looked up.
    if (p != 0) stretch.out.reserve(limit - stretch.begin + (limit - stretch.begin) / kMaxByteLiteral + 2);
    const auto note = [&](std::size_t i, std::size_t offset) { stretch.starts.emplace_back(i, offset); };
    const std::size_t window = p == 0 ? stretch.begin : std::min(limit, stretch.begin + kStitchWindow);
    std::size_t i = put_packets(pixels, stretch.begin, window, max_literal, stretch.out, note);
    while (p != 0 && i < limit && stretch.starts.size() < kStitchStarts) {
      i = put_packets(pixels, i, i + 1, max_literal, stretch.out, note);
    }
    stretch.next = put_packets(pixels, i, limit, max_literal, stretch.out);
  });
  // The true parse runs on through each stretch until it stands where the
  // stretch's own parse has a packet start; from there the two are one.
  // What it gives before that is the stretch's bridge, what it takes from
  // the stretch's own parse its tail; both are copied into place at once.
  struct Joined {
    Bytes bridge;
    std::size_t tail = 0;  // where the tail begins in the stretch's output
    std::size_t at = 0;    // where the bridge goes in the stream
  };
  std::vector<Joined> joined(count);
  std::size_t at = stretches[0].next;
  std::size_t size = stretches[0].out.size();
  for (std::size_t p = 1; p < count; ++p) {
    const Stretch& stretch = stretches[p];
    Joined& join = joined[p];
    join.tail = stretch.out.size();
    join.at = size;
    const std::size_t limit = p + 1 < count ? stretches[p + 1].begin : pixels.size();
    if (marks != nullptr && at < limit) marks->push_back({static_cast<std::int64_t>(size), at});
    auto start = stretch.starts.begin();
    while (at < limit) {
      while (start != stretch.starts.end() && start->first < at) ++start;
      if (start == stretch.starts.end()) {
        // Past the window without meeting: the rest of the stretch again.
        at = put_packets(pixels, at, limit, max_literal, join.bridge);
        break;
      }
      if (start->first == at) {
        join.tail = start->second;
        at = stretch.next;
        break;
      }
      at = put_packets(pixels, at, at + 1, max_literal, join.bridge);
    }
    size += join.bridge.size() + (stretch.out.size() - join.tail);
  }
  Bytes out = std::move(stretches[0].out);
  out.resize(size);
  run_tasks(count - 1, threads, [&](std::size_t k) {
    const Joined& join = joined[k + 1];
    const Bytes& own = stretches[k + 1].out;
    const auto to = out.begin() + static_cast<std::ptrdiff_t>(join.at);
    std::copy(own.begin() + static_cast<std::ptrdiff_t>(join.tail), own.end(),
              std::copy(join.bridge.begin(), join.bridge.end(), to));
  });
  return out;
}

Result<Bytes> byte_rle_frames(const std::vector<Bytes>& frames, std::uint16_t width) {
  if (frames.empty() || frames.size() > static_cast<std::size_t>(kMaxTableFrames)) {
    return message::encode_frame_limit(kCodeOfCaller, kMaxTableFrames, static_cast<std::int64_t>(frames.size()));
  }
  // The header is laid down first as zeros, so out.size() is already the next stream's offset from
  // the block's start.
  Bytes out(static_cast<std::size_t>(kFramedStreamsStart), 0);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (static_cast<std::int64_t>(out.size()) > kMaxFramedOffset) return message::encode_offset_limit(kCodeOfCaller);
    set16(out, static_cast<std::size_t>(kFrameTableStart) + 2 * i, static_cast<std::uint32_t>(out.size()));
    const Bytes stream = byte_rle(frames[i], width);
    out.insert(out.end(), stream.begin(), stream.end());
  }
  // The loop tests where each stream starts; the end of the last one is known only here and needs
  // the same test before it goes into its field.
  if (static_cast<std::int64_t>(out.size()) > kMaxFramedOffset) return message::encode_offset_limit(kCodeOfCaller);
  set16(out, static_cast<std::size_t>(kFrameEndField), static_cast<std::uint32_t>(out.size()));
  return out;
}

}  // namespace dorvask::encode
