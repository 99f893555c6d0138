// Indexed PNG: colour type 3, bit depth 8, all 256 palette entries in the
// palette file's order, a tRNS chunk only when a transparent index is
// asked for, the rows unfiltered (filter type 0, which the PNG format
// advises for indexed pictures) in one zlib stream, and nothing else.
//
// The stream is compressed in stripes of whole rows, several at once on a
// large frame (output/deflate_join.hpp). The stripes follow from the frame's
// width alone, so a file's bytes do not depend on the number of processors.
// No frame-sized buffer is kept: each worker fills its stripe's rows from
// the indices, and the compressed pieces go out in IDAT chunks as they come.
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "core/limits.hpp"
#include "output/deflate_join.hpp"
#include "output/formats.hpp"

namespace dorvask {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kIndexedColour = 3;
constexpr std::uint8_t kFilterNone = 0;
constexpr std::size_t kIhdrSize = 13;
// Length and type before a chunk's data, CRC after it.
constexpr std::size_t kChunkHead = 8;
constexpr std::size_t kChunkTail = 4;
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

void store_be32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  store_be32(bytes, value);
  put_bytes(out, bytes, sizeof bytes);
}

// Length, type, data and the CRC-32 of type and data.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  put_bytes(out, type.data(), type.size());
  put_bytes(out, data.data(), data.size());
  put32(out, libdeflate_crc32(0, out.data() + type_at, out.size() - type_at));
}

// Collects the zlib stream's pieces into IDAT chunks of a fixed size, each
// framed in place and written in one call.
class IdatChunks {
 public:
  // `buffer` holds the chunk being filled; it grows to `capacity` bytes of
  // data plus the framing.
  IdatChunks(ByteSink& sink, ByteBuffer& buffer, std::size_t capacity)
      : sink_(sink), buffer_(buffer), capacity_(capacity) {
    buffer_.resize(kChunkHead + capacity_ + kChunkTail);
  }

  bool add(std::span<const std::uint8_t> piece) {
    while (!piece.empty()) {
      const std::size_t take = std::min(piece.size(), capacity_ - used_);
      std::memcpy(buffer_.data() + kChunkHead + used_, piece.data(), take);
      used_ += take;
      piece = piece.subspan(take);
      if (used_ == capacity_ && !flush()) return false;
    }
    return true;
  }

  // Writes what is left. The stream is never empty, so every file has an
  // IDAT chunk.
  bool finish() { return used_ == 0 || flush(); }

 private:
  bool flush() {
    static constexpr std::string_view kType = "IDAT";
    store_be32(buffer_.data(), static_cast<std::uint32_t>(used_));
    std::memcpy(buffer_.data() + 4, kType.data(), kType.size());
    store_be32(buffer_.data() + kChunkHead + used_, libdeflate_crc32(0, buffer_.data() + 4, kType.size() + used_));
    const bool written = sink_.write({buffer_.data(), kChunkHead + used_ + kChunkTail});
    used_ = 0;
    return written;
  }

  ByteSink& sink_;
  ByteBuffer& buffer_;
  std::size_t capacity_;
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
      head_.clear();
      put_header(frame);
      if (!sink.write(head_)) return message::output_write(sink.error(), {});

      // Each stripe is whole rows, each row its filter byte and indices.
      const std::size_t row = std::size_t{frame.width} + 1;
      StripedStream stream;
      stream.total_bytes = std::uint64_t{row} * frame.height;
      stream.stripe_bytes = std::max<std::size_t>(1, stripe_bytes_ / row) * row;
      stream.level = rendering_.png_level.value_or(default_png_level(frame.pixels()));
      stream.threads = rendering_.threads;
      stream.memory = 2 * std::uint64_t{frame.pixels()} + kPngSpareMemory - kPngFixedMemory;
      const auto fill = [&frame, row](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        put_rows(frame, static_cast<std::size_t>(offset / row), bytes);
      };
      IdatChunks idat(sink, chunk_, std::min(kIdatBytes, libdeflate_zlib_compress_bound(nullptr, stream.total_bytes)));
      const auto take = [&idat](std::span<const std::uint8_t> piece) { return idat.add(piece); };
      switch (deflate_.compress(stream, fill, take)) {
        case StripeStatus::done:
          break;
        case StripeStatus::out_of_memory:
          return message::out_of_memory();
        case StripeStatus::stopped:
          return message::output_write(sink.error(), {});
      }
      if (!idat.finish()) return message::output_write(sink.error(), {});

      head_.clear();
      put_chunk(head_, "IEND", {});
      if (!sink.write(head_)) return message::output_write(sink.error(), {});
      return {};
    } catch (const std::bad_alloc&) {
      return message::out_of_memory();
    }
  }

 private:
  void put_header(const Frame& frame) {
    put_bytes(head_, kSignature.data(), kSignature.size());
    std::vector<std::uint8_t> ihdr;
    ihdr.reserve(kIhdrSize);
    put32(ihdr, frame.width);
    put32(ihdr, frame.height);
    // Deflate compression, the adaptive filter method, no interlacing.
    const std::uint8_t rest[] = {kBitDepth, kIndexedColour, 0, 0, 0};
    put_bytes(ihdr, rest, sizeof rest);
    put_chunk(head_, "IHDR", ihdr);
    put_chunk(head_, "PLTE", rendering_.palette);
    if (rendering_.transparent) {
      // Entries past the chunk's end are opaque, so it stops at the index.
      std::vector<std::uint8_t> alpha(std::size_t{*rendering_.transparent} + 1, 0xFF);
      alpha.back() = 0;
      put_chunk(head_, "tRNS", alpha);
    }
  }

  // The rows from `first_row` on that fill `bytes`, each behind its filter
  // byte; pixels the frame does not hold are index 0.
  static void put_rows(const Frame& frame, std::size_t first_row, std::span<std::uint8_t> bytes) {
    const std::size_t width = frame.width;
    std::size_t pixel = first_row * width;
    for (std::size_t at = 0; at < bytes.size(); at += width + 1, pixel += width) {
      bytes[at] = kFilterNone;
      const std::size_t held = pixel < frame.held.size() ? std::min(width, frame.held.size() - pixel) : 0;
      if (held != 0) std::memcpy(bytes.data() + at + 1, frame.held.data() + pixel, held);
      std::memset(bytes.data() + at + 1 + held, 0, width - held);
    }
  }

  Rendering rendering_;
  std::size_t stripe_bytes_;
  StripedDeflate deflate_;
  std::vector<std::uint8_t> head_;
  ByteBuffer chunk_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_png_writer(const Rendering& rendering, std::size_t, std::size_t stripe_bytes) {
  return std::make_unique<PngWriter>(rendering, stripe_bytes);
}

std::unique_ptr<FrameWriter> make_png_writer(const Rendering& rendering, std::size_t largest_frame) {
  return make_png_writer(rendering, largest_frame, kPngStripeBytes);
}

}  // namespace dorvask
