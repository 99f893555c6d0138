// Indexed PNG: colour type 3, bit depth 8, all 256 palette entries in the
// palette file's order, a tRNS chunk only when a transparent index is
// asked for, the rows unfiltered (filter type 0, as the PNG specification
// recommends for indexed pictures) in one zlib stream, and nothing else.
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "output/formats.hpp"

namespace dorvask {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kIndexedColour = 3;
constexpr std::uint8_t kFilterNone = 0;
constexpr std::size_t kIhdrSize = 13;
// A chunk's length field is 31 bits; the compressed stream is split into
// IDAT chunks of at most this many bytes.
constexpr std::size_t kMaxChunkData = std::size_t{1} << 30;

void put_bytes(std::vector<std::uint8_t>& out, const void* bytes, std::size_t count) {
  const std::size_t at = out.size();
  out.resize(at + count);
  if (count != 0) std::memcpy(out.data() + at, bytes, count);
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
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

struct FreeCompressor {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

class PngWriter final : public FrameWriter {
 public:
  explicit PngWriter(const Rendering& rendering)
      : rendering_(rendering), compressor_(libdeflate_alloc_compressor(rendering.png_level)) {}

  // PNG has no empty images.
  Error check(std::uint16_t width, std::uint16_t height) const override {
    if (width == 0 || height == 0) return make_error(ErrorCode::png_zero_side, {}, {width, height});
    return {};
  }

  Error write(const Frame& frame, ByteSink& sink) override {
    if (Error error = check(frame.width, frame.height)) return error;
    if (!compressor_) return make_error(ErrorCode::out_of_memory);
    try {
      if (!compress(frame)) return make_error(ErrorCode::out_of_memory);
      head_.clear();
      put_header(frame);
      if (!sink.write(head_) || !write_idat_chunks(sink)) return system_error(ErrorCode::output_write, sink.error());
      head_.clear();
      put_chunk(head_, "IEND", {});
      if (!sink.write(head_)) return system_error(ErrorCode::output_write, sink.error());
      return {};
    } catch (const std::bad_alloc&) {
      return make_error(ErrorCode::out_of_memory);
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

  // Every row behind its filter byte, then the whole in one zlib stream.
  bool compress(const Frame& frame) {
    const std::size_t row = frame.width;
    rows_.resize((row + 1) * frame.height);
    std::size_t at = 0;
    for (std::size_t y = 0, pixel = 0; y < frame.height; ++y, pixel += row) {
      rows_[at++] = kFilterNone;
      const std::size_t from_held = pixel < frame.held.size() ? std::min(row, frame.held.size() - pixel) : 0;
      if (from_held != 0) std::memcpy(rows_.data() + at, frame.held.data() + pixel, from_held);
      std::memset(rows_.data() + at + from_held, 0, row - from_held);
      at += row;
    }
    stream_.resize(libdeflate_zlib_compress_bound(compressor_.get(), rows_.size()));
    const std::size_t size =
        libdeflate_zlib_compress(compressor_.get(), rows_.data(), rows_.size(), stream_.data(), stream_.size());
    stream_.resize(size);
    return size != 0;
  }

  // The stream goes to the sink from where it lies, between each chunk's
  // length and type and its CRC.
  bool write_idat_chunks(ByteSink& sink) {
    static constexpr std::string_view kType = "IDAT";
    for (std::size_t at = 0; at < stream_.size(); at += kMaxChunkData) {
      const std::span<const std::uint8_t> data =
          std::span<const std::uint8_t>(stream_).subspan(at, std::min(kMaxChunkData, stream_.size() - at));
      std::vector<std::uint8_t> framing;
      put32(framing, static_cast<std::uint32_t>(data.size()));
      put_bytes(framing, kType.data(), kType.size());
      const std::uint32_t crc =
          libdeflate_crc32(libdeflate_crc32(0, kType.data(), kType.size()), data.data(), data.size());
      if (!sink.write(framing) || !sink.write(data)) return false;
      framing.clear();
      put32(framing, crc);
      if (!sink.write(framing)) return false;
    }
    return true;
  }

  Rendering rendering_;
  std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor_;
  std::vector<std::uint8_t> head_;
  ByteBuffer rows_;
  ByteBuffer stream_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_png_writer(const Rendering& rendering, std::size_t) {
  return std::make_unique<PngWriter>(rendering);
}

}  // namespace dorvask
