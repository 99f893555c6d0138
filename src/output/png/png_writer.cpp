// Indexed PNG: colour type 3, bit depth 8, all 256 palette entries in the
// palette file's order (or, compact, the entries up to the highest index the
// frame uses at the smallest bit depth that holds them), a tRNS chunk only
// when a transparent index is asked for, the rows behind the filters chosen
// in one zlib stream, and nothing else.
//
// The stream is compressed in stripes of whole rows, several at once on a
// large frame (output/png/deflate_join.hpp). The stripes follow from the frame's
// width alone, so a file's bytes do not depend on the number of processors.
// No frame-sized buffer is kept: each worker fills its stripe's rows from
// the indices, and the compressed pieces go out in IDAT chunks as they come.
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "core/limits.hpp"
#include "output/formats.hpp"
#include "output/png/deflate_join.hpp"
#include "output/png/png_bytes.hpp"
#include "output/png/row_filters.hpp"

namespace dorvask {

namespace {

using png::kChunkHead;
using png::kChunkTail;
using png::put_chunk;

// The single-type filters, PNG's filter type numbers, which trials try in
// this order before minsum.
using png::kFilterAverage;
using png::kFilterNone;
using png::kFilterPaeth;
using png::kFilterSub;
using png::kFilterTypes;
using png::kFilterUp;
// IDAT chunks of this much data: a few system calls for a large frame, and
// 12 bytes of framing per 256 KiB.
constexpr std::size_t kIdatBytes = std::size_t{256} << 10;
// Of the spare memory, what the rest of the process and the IDAT buffer
// take; the compressing workers have the remainder.
constexpr std::uint64_t kPngFixedMemory = (std::uint64_t{3} << 19) + kIdatBytes;

void put_bytes(std::vector<std::uint8_t>& out, const void* bytes, std::size_t count) {
  const std::size_t at = out.size();
  out.resize(at + count);
  if (count != 0) std::memcpy(out.data() + at, bytes, count);
}

// How the rows of a frame are laid out in the stream.
struct RowShape {
  std::size_t width = 0;   // pixels
  std::uint8_t depth = 8;  // bits a pixel
  std::size_t bytes = 0;   // a row's packed bytes, behind its filter byte
};

// Row `y` of the frame packed at the shape's depth into `out`, most
// significant bits first; pixels the frame does not hold are index 0.
void pack_row(const Frame& frame, const RowShape& shape, std::size_t y, std::uint8_t* out) {
  const std::size_t width = shape.width;
  const std::size_t pixel = y * width;
  const std::size_t held = pixel < frame.held.size() ? std::min(width, frame.held.size() - pixel) : 0;
  // Only the pixels held are taken: past them (a frame that holds none has
  // no storage at all) there is nothing to point into.
  const std::span<const std::uint8_t> in =
      held == 0 ? std::span<const std::uint8_t>{} : frame.held.subspan(pixel, held);
  if (shape.depth == 8) {
    if (held != 0) std::memcpy(out, in.data(), held);
    std::memset(out + held, 0, width - held);
    return;
  }
  std::memset(out, 0, shape.bytes);
  const unsigned per_byte = 8u / shape.depth;
  for (std::size_t x = 0; x < held; ++x) {
    const unsigned shift = 8u - shape.depth * (static_cast<unsigned>(x % per_byte) + 1);
    out[x / per_byte] = static_cast<std::uint8_t>(out[x / per_byte] | in[x] << shift);
  }
}

// The highest index the frame holds (its zero tail is index 0).
std::uint8_t highest_index(const Frame& frame) {
  std::uint8_t highest = 0;
  for (const std::uint8_t index : frame.held) highest = std::max(highest, index);
  return highest;
}

std::uint8_t depth_for(std::uint8_t highest) {
  if (highest < 2) return 1;
  if (highest < 4) return 2;
  if (highest < 16) return 4;
  return 8;
}

// Collects the zlib stream's pieces into IDAT chunks of a fixed size, each
// framed in place and written in one call. The file's bytes before the
// first chunk go out with it, and the IEND chunk with the last one's CRC.
// Where the last piece holds all that is left of a chunk, it is written
// from where it lies: a small picture's compressed bytes are never copied.
class IdatChunks {
 public:
  // `buffer` holds the file's head, then the chunk being filled; it grows
  // to `capacity` bytes of data plus the framing as pieces need it.
  IdatChunks(ByteSink& sink, ByteBuffer& buffer, std::size_t capacity, std::span<const std::uint8_t> head)
      : sink_(sink), buffer_(buffer), capacity_(capacity), lead_(head.size()) {
    buffer_.resize(lead_ + kChunkHead + kFewBytes + kChunkTail + kIendBytes);
    if (!head.empty()) std::memcpy(buffer_.data(), head.data(), head.size());
  }

  bool add(std::span<const std::uint8_t> piece, bool last) {
    if (last && used_ + piece.size() <= capacity_) return write_last(piece);
    while (!piece.empty()) {
      const std::size_t take = std::min(piece.size(), capacity_ - used_);
      if (lead_ + kChunkHead + used_ + take + kChunkTail + kIendBytes > buffer_.size()) {
        buffer_.resize(lead_ + kChunkHead + capacity_ + kChunkTail + kIendBytes);
      }
      std::memcpy(data() + used_, piece.data(), take);
      used_ += take;
      piece = piece.subspan(take);
      if (used_ == capacity_ && !flush(last && piece.empty())) return false;
    }
    // The stream is never empty, so every file has an IDAT chunk.
    return !last || used_ == 0 || flush(true);
  }

 private:
  // What a chunk's data can start with before a buffer of its full size is
  // needed: the stream's two-byte header.
  static constexpr std::size_t kFewBytes = 16;
  static constexpr std::size_t kIendBytes = kChunkHead + kChunkTail;
  static constexpr std::string_view kType = png::kIdat;

  std::uint8_t* data() { return buffer_.data() + lead_ + kChunkHead; }

  // The chunk's length and type in front of its data, and the CRC of what
  // is there.
  std::uint32_t frame(std::size_t length) {
    std::uint8_t* const head = data() - kChunkHead;
    store_be32(head, static_cast<std::uint32_t>(length));
    std::memcpy(head + png::kChunkTypeAt, kType.data(), kType.size());
    return libdeflate_crc32(0, head + png::kChunkTypeAt, kType.size() + used_);
  }

  // IEND, after the last chunk's CRC at `at`.
  static void put_iend(std::uint8_t* at) {
    static constexpr std::string_view kIend = png::kIend;
    store_be32(at + kChunkTail, 0);
    std::memcpy(at + kChunkTail + png::kChunkTypeAt, kIend.data(), kIend.size());
    store_be32(at + kChunkTail + kChunkHead, libdeflate_crc32(0, at + kChunkTail + png::kChunkTypeAt, kIend.size()));
  }

  bool flush(bool last) {
    const std::uint32_t crc = frame(used_);
    store_be32(data() + used_, crc);
    std::size_t end = lead_ + kChunkHead + used_ + kChunkTail;
    if (last) {
      put_iend(data() + used_);
      end += kIendBytes;
    }
    const bool written = sink_.write({buffer_.data(), end});
    used_ = 0;
    drop_lead();
    return written;
  }

  // The last chunk: its head after what is buffered, the piece where it
  // lies, then the CRC and IEND.
  bool write_last(std::span<const std::uint8_t> piece) {
    const std::uint32_t crc = libdeflate_crc32(frame(used_ + piece.size()), piece.data(), piece.size());
    std::array<std::uint8_t, kChunkTail + kIendBytes> tail{};
    store_be32(tail.data(), crc);
    put_iend(tail.data());
    const bool written =
        sink_.write({buffer_.data(), lead_ + kChunkHead + used_}) && sink_.write(piece) && sink_.write(tail);
    used_ = 0;
    drop_lead();
    return written;
  }

  // The file's head goes out with the first chunk only.
  void drop_lead() { lead_ = 0; }

  ByteSink& sink_;
  ByteBuffer& buffer_;
  std::size_t capacity_;
  std::size_t lead_;
  std::size_t used_ = 0;
};

class PngWriter final : public FrameWriter {
 public:
  PngWriter(const Rendering& rendering, std::size_t stripe_bytes)
      : rendering_(rendering), stripe_bytes_(stripe_bytes) {}

  // PNG has no empty images.
  Error check(std::uint16_t width, std::uint16_t height) const override {
    if (width == 0 || height == 0) return message::png_zero_side(width, height);
    return {};
  }

  Error write(const Frame& frame, ByteSink& sink) override {
    if (Error error = check(frame.width, frame.height)) return error;
    try {
      RowShape shape;
      shape.width = frame.width;
      std::size_t entries = rendering_.palette.size() / 3;
      if (rendering_.png_compact) {
        const std::uint8_t highest = highest_index(frame);
        entries = std::size_t{highest} + 1;
        shape.depth = depth_for(highest);
      }
      shape.bytes = (shape.width * shape.depth + 7) / 8;
      head_.clear();
      put_header(frame, shape, entries);
      written_ = {frame.width, frame.height};

      // A compact file is asked for to be small: unless a level is given
      // too, it is compressed as max.
      const int asked = rendering_.png_level.value_or(
          rendering_.png_compact ? kPngLevelMax : default_png_level(frame.pixels(), rendering_.batch));
      const PngFilter filter = rendering_.png_filter.value_or(default_png_filter(asked));
      // Each stripe is whole rows, each row its filter byte and packed indices.
      const std::size_t row = shape.bytes + 1;
      StripedStream stream;
      stream.total_bytes = std::uint64_t{row} * frame.height;
      stream.level = asked == kPngLevelMax ? kPngLevelOfMax : asked;
      stream.threads = rendering_.threads;
      // At max each processor may have a near-optimal compressor of its own;
      // the stripes are chosen with one worker's share, so that they do not
      // depend on the number of processors.
      const bool max = asked == kPngLevelMax;
      const std::uint64_t one_worker =
          2 * std::uint64_t{frame.pixels()} + kPngSpareMemory - kPngFixedMemory + (max ? kPngMaxWorkerMemory : 0);
      stream.memory = one_worker;
      stream.variants = filter == PngFilter::trial       ? static_cast<unsigned>(kTrialFilters.size())
                        : filter == PngFilter::automatic ? static_cast<unsigned>(kAutoFilters.size())
                                                         : 1;
      if (stream.variants > 1 && stream.level > kPngTrialLevel) stream.trial_level = kPngTrialLevel;
      // Auto's filters are compared by estimate; trial's by compressing each.
      stream.estimate = filter == PngFilter::automatic;
      stream.trial_sample = stream.estimate ? kEstimateSample : kTrialSample;
      stream.fill_unit = row;
      stream.stripe_bytes = stripe_for(stream, row, max);
      if (max) stream.memory += kPngMaxWorkerMemory * (std::max(1u, stream.threads) - 1);
      const auto fill = [&frame, &shape, filter](std::uint64_t offset, std::span<std::uint8_t> bytes,
                                                 unsigned variant) {
        put_rows(frame, shape, static_cast<std::size_t>(offset / (shape.bytes + 1)), bytes,
                 variant_filter(filter, variant));
      };
      IdatChunks idat(sink, chunk_, std::min(kIdatBytes, libdeflate_zlib_compress_bound(nullptr, stream.total_bytes)),
                      head_);
      const auto take = [&idat](std::span<const std::uint8_t> piece, bool last) { return idat.add(piece, last); };
      switch (deflate_.compress(stream, FillVariant(fill), take)) {
        case StripeStatus::done:
          return {};
        case StripeStatus::out_of_memory:
          return message::out_of_memory();
        case StripeStatus::stopped:
          break;
      }
      return message::output_write(sink.error(), {});
    } catch (const std::bad_alloc&) {
      return message::out_of_memory();
    }
  }

 private:
  // What trials try, in order; the first of equal sizes is kept. Average,
  // which loses on every picture measured, is left out. Auto estimates the
  // three that win on nineteen pictures of twenty of the real-art corpus.
  static constexpr std::array<PngFilter, 5> kTrialFilters = {PngFilter::none, PngFilter::sub, PngFilter::up,
                                                             PngFilter::paeth, PngFilter::minsum};
  static constexpr std::array<PngFilter, 3> kAutoFilters = {PngFilter::none, PngFilter::minsum, PngFilter::sub};
  // Trials compare the filters on this much of a longer stripe, in pieces
  // spread over it: on the corpus they choose as the whole stripe does
  // (auto) or better (trial), for a fraction of the time.
  static constexpr std::size_t kTrialSample = std::size_t{32} << 10;
  // An estimate needs less: on the corpus 16 KiB chooses within 0.01 % of
  // 32 KiB's bytes (8 KiB loses 0.5 %), at 12 % fewer instructions.
  static constexpr std::size_t kEstimateSample = std::size_t{16} << 10;
  // At max, a frame is cut into up to this many stripes of at least this
  // many bytes (below 1 MiB a stripe).
  static constexpr std::size_t kMaxStripes = 16;
  static constexpr std::size_t kMaxStripeBytes = std::size_t{64} << 10;

  static PngFilter variant_filter(PngFilter filter, unsigned variant) {
    if (filter == PngFilter::trial) return kTrialFilters[variant];
    if (filter == PngFilter::automatic) return kAutoFilters[variant];
    return filter;
  }

  // The stripe size in whole rows. A near-optimal compressor touches more
  // memory the longer its input, so at those levels the stripes are made
  // shorter (halved) until one worker's compressor, stripe, output and
  // trial buffer fit the frame's memory. It follows from the frame and the
  // settings alone, so the bytes do not depend on the machine.
  //
  // At max the stripes of a frame under 1 MiB are made smaller still, down
  // to kMaxStripeBytes, so that several processors share even a small
  // frame: on the real-art corpus its files come out within 0.02 % of one
  // stream's bytes (a stripe of 32 KiB would lose 0.4 %).
  std::size_t stripe_for(const StripedStream& stream, std::size_t row, bool max) const {
    std::size_t bytes = stripe_bytes_;
    if (max) {
      const auto share = static_cast<std::size_t>(std::min<std::uint64_t>(stream.total_bytes / kMaxStripes, bytes));
      bytes = std::min(bytes, std::max(kMaxStripeBytes, share));
    }
    std::size_t stripe = std::max<std::size_t>(1, bytes / row) * row;
    const auto need = [&](std::size_t size) {
      const std::size_t used = static_cast<std::size_t>(std::min<std::uint64_t>(size, stream.total_bytes));
      // The stripe's rows, one output or (with more stripes) two, a trial's.
      const std::size_t buffers = 1 + (used < stream.total_bytes ? 2 : 1) + (stream.variants > 1 ? 1 : 0);
      return std::uint64_t{compressor_memory(stream.level, used)} + std::uint64_t{buffers} * used;
    };
    while (stripe > row && need(stripe) > stream.memory) stripe = std::max<std::size_t>(1, stripe / row / 2) * row;
    return stripe;
  }

  void put_header(const Frame& frame, const RowShape& shape, std::size_t entries) {
    put_bytes(head_, png::kSignature.data(), png::kSignature.size());
    std::vector<std::uint8_t> ihdr;
    ihdr.reserve(png::kIhdrSize);
    append_be32(ihdr, frame.width);
    append_be32(ihdr, frame.height);
    const std::uint8_t rest[] = {shape.depth, png::kIndexedColour, png::kDeflateCompression, png::kAdaptiveFilters,
                                 png::kNoInterlace};
    put_bytes(ihdr, rest, sizeof rest);
    put_chunk(head_, png::kIhdr, ihdr);
    put_chunk(head_, png::kPlte, std::span<const std::uint8_t>(rendering_.palette).first(3 * entries));
    // Entries past the chunk's end are opaque, so it stops at the index; an
    // index past the palette's end is in no pixel, and needs no chunk.
    if (rendering_.transparent && *rendering_.transparent < entries) {
      std::vector<std::uint8_t> alpha(std::size_t{*rendering_.transparent} + 1, 0xFF);
      alpha.back() = 0;
      put_chunk(head_, png::kTrns, alpha);
    }
  }

  // The rows from `first_row` on that fill `bytes`, each behind its filter
  // byte, filtered as `filter` says (not trial or auto).
  static void put_rows(const Frame& frame, const RowShape& shape, std::size_t first_row, std::span<std::uint8_t> bytes,
                       PngFilter filter) {
    const std::size_t count = shape.bytes;
    if (filter == PngFilter::none) {
      for (std::size_t at = 0, y = first_row; at < bytes.size(); at += count + 1, ++y) {
        bytes[at] = kFilterNone;
        pack_row(frame, shape, y, bytes.data() + at + 1);
      }
      return;
    }
    std::vector<std::uint8_t> rows(2 * count);
    std::uint8_t* above = rows.data();
    std::uint8_t* current = rows.data() + count;
    if (first_row > 0) {
      pack_row(frame, shape, first_row - 1, above);
    } else {
      std::memset(above, 0, count);
    }
    for (std::size_t at = 0, y = first_row; at < bytes.size(); at += count + 1, ++y) {
      pack_row(frame, shape, y, current);
      const std::uint8_t type =
          filter == PngFilter::minsum ? smallest_sum_filter(current, above, count) : static_cast<std::uint8_t>(filter);
      bytes[at] = type;
      filter_row(type, current, above, count, bytes.data() + at + 1);
      std::swap(above, current);
    }
  }

  Rendering rendering_;
  std::size_t stripe_bytes_;
  StripedDeflate deflate_;
  std::vector<std::uint8_t> head_;
  ByteBuffer chunk_;
};

}  // namespace

PngFilter default_png_filter(int level) {
  if (level == kPngLevelMax) return PngFilter::trial;
  // Stored blocks are the same size whatever the rows hold.
  if (level == 0) return PngFilter::none;
  return PngFilter::automatic;
}

std::unique_ptr<FrameWriter> make_png_writer(const Rendering& rendering, std::size_t, std::size_t stripe_bytes) {
  return std::make_unique<PngWriter>(rendering, stripe_bytes);
}

std::unique_ptr<FrameWriter> make_png_writer(const Rendering& rendering, std::size_t largest_frame) {
  return make_png_writer(rendering, largest_frame, kPngStripeBytes);
}

}  // namespace dorvask
