// The quick PNG reader: the common, well-formed picture (not interlaced, 8
// bits a sample, paletted, grey, grey and alpha, RGB or RGBA) read whole, its
// chunks walked here, its image data inflated in one call and its rows
// unfiltered in place. It gives what the libpng reader gives for the same
// file, pixel for pixel and palette entry for entry, and declines anything it
// cannot be sure of in the same way (nullptr): the caller then reads the file
// again with libpng, which gives the picture, its warnings or its error as
// ever. What it takes:
//
//   IHDR first (13 bytes; sides 1 to kMaxPictureSide, depth 8, colour type
//   0, 2, 3, 4 or 6, compression and filter method 0, no interlace);
//   before the image data PLTE once (paletted pictures only, 1 to 256
//   entries) and tRNS once (after PLTE, 1 to as many entries as it has; or
//   one grey or RGB value below 256 for types 0 and 2);
//   the IDAT chunks one after another, each no longer than libpng allows;
//   then IEND, empty. Any other chunk must be ancillary; none may come
//   twice where PNG allows one, or PLTE or tRNS after the image data.
//
// Every chunk's type is four letters, its length at most 2^31 - 1 and
// libpng's chunk memory limit, and its CRC right. The image data is one zlib
// stream that fills the rows exactly and ends with the last IDAT byte, with
// a 32 KiB window (or one no smaller than the data). A small picture's is
// inflated by zlib, libpng's own inflater, in one call. A large one's is
// inflated by libdeflate, about three times faster; but since libdeflate
// takes a few streams that zlib refuses (reserved length and distance codes,
// incomplete code tables), zlib reads the same stream on another thread
// meanwhile, and only a stream both take is accepted.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/bytes.hpp"
#include "core/limits.hpp"
#include "input/picture_input.hpp"
#include "input/png_unfilter.hpp"
#include "platform/parallel.hpp"

namespace dorvask {

namespace {

constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;
constexpr std::uint32_t kIhdrLength = 13;
constexpr std::uint32_t kMaxPlteLength = 3 * 256;

constexpr std::uint8_t kGrey = 0;
constexpr std::uint8_t kRgb = 2;
constexpr std::uint8_t kPaletted = 3;
constexpr std::uint8_t kGreyAlpha = 4;
constexpr std::uint8_t kRgba = 6;

// Below this much image data zlib inflates it alone; from here libdeflate
// inflates it while zlib reads it on another thread.
constexpr std::size_t kCheckOnThreadBytes = std::size_t{1} << 20;

// deflate's longest match distance: a stream whose zlib header declares a
// smaller window is taken only where its data fits that window, since zlib
// reading the stream in parts (as libpng does) refuses a match reaching past
// its window, and a single call does not.
constexpr unsigned kFullWindowBits = 15;

unsigned channels_of(std::uint8_t colour) {
  switch (colour) {
    case kGrey:
    case kPaletted:
      return 1;
    case kGreyAlpha:
      return 2;
    case kRgb:
      return 3;
    default:
      return 4;
  }
}

struct Chunk {
  std::uint32_t length = 0;
  std::array<char, 4> type{};
  bool is(std::string_view name) const { return std::string_view(type.data(), 4) == name; }
  bool critical() const { return (type[0] & 0x20) == 0; }
};

class ChunkWalk {
 public:
  explicit ChunkWalk(PngSource& source) : source_(source) {}

  // The next chunk's length and type, or false where the stream ends or
  // the chunk is one libpng refuses to begin.
  bool head(Chunk& chunk) {
    std::uint8_t bytes[8];
    if (!source_.read(bytes, sizeof bytes)) return false;
    chunk.length = load_be32(bytes);
    std::memcpy(chunk.type.data(), bytes + 4, 4);
    if (chunk.length > kMaxChunkLength) return false;
    for (const char c : chunk.type) {
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    crc_ = static_cast<std::uint32_t>(libdeflate_crc32(0, bytes + 4, 4));
    return true;
  }

  // The chunk's data into `data` (its length), and its CRC checked.
  bool body(const Chunk& chunk, std::uint8_t* data) {
    if (chunk.length > 0 && !source_.read(data, chunk.length)) return false;
    crc_ = static_cast<std::uint32_t>(libdeflate_crc32(crc_, data, chunk.length));
    return crc_matches();
  }

  // The same appended to `out`, which grows as the data arrives rather than
  // by the length a damaged chunk may claim.
  bool append(const Chunk& chunk, std::vector<std::uint8_t>& out) {
    constexpr std::size_t kPart = std::size_t{1} << 20;
    std::size_t left = chunk.length;
    while (left > 0) {
      const std::size_t part = std::min(left, kPart);
      const std::size_t at = out.size();
      out.resize(at + part);
      if (!source_.read(out.data() + at, part)) return false;
      crc_ = static_cast<std::uint32_t>(libdeflate_crc32(crc_, out.data() + at, part));
      left -= part;
    }
    return crc_matches();
  }

  bool crc_matches() {
    std::uint8_t bytes[4];
    return source_.read(bytes, sizeof bytes) && load_be32(bytes) == crc_;
  }

  bool skip(const Chunk& chunk) {
    if (chunk.length > kPngChunkMemory) return false;
    scratch_.resize(chunk.length);
    return body(chunk, scratch_.data());
  }

 private:
  PngSource& source_;
  std::uint32_t crc_ = 0;
  std::vector<std::uint8_t> scratch_;
};

// zlib's verdict on the stream that libdeflate has inflated already, read
// in parts into a small buffer as libpng reads it: true where its deflate
// data ends exactly after `expected` bytes of output and just before the
// stream's last four bytes. The zlib header's fields and the Adler-32 of the
// output were checked by libdeflate, as zlib checks them, on the same bytes.
bool zlib_takes(std::span<const std::uint8_t> stream, std::size_t expected) {
  constexpr std::size_t kHeader = 2;
  constexpr std::size_t kTrailer = 4;
  if (stream.size() < kHeader + kTrailer) return false;
  z_stream z{};
  if (inflateInit2(&z, -static_cast<int>(kFullWindowBits)) != Z_OK) return false;
  std::vector<std::uint8_t> out(std::size_t{1} << 18);
  z.next_in = const_cast<Bytef*>(stream.data() + kHeader);
  std::size_t in_left = stream.size() - kHeader - kTrailer;
  std::size_t produced = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    const auto in_part = static_cast<uInt>(std::min<std::size_t>(in_left, 1u << 30));
    z.avail_in = in_part;
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    status = inflate(&z, Z_NO_FLUSH);
    in_left -= in_part - z.avail_in;
    produced += out.size() - z.avail_out;
    if (status == Z_BUF_ERROR && in_left > 0 && z.avail_out > 0) status = Z_OK;
  }
  inflateEnd(&z);
  return status == Z_STREAM_END && produced == expected && in_left == 0;
}

// The same, for a small picture, by zlib in one call into `out` (exactly
// its size).
bool zlib_inflates(std::span<const std::uint8_t> stream, std::span<std::uint8_t> out) {
  z_stream z{};
  if (inflateInit2(&z, kFullWindowBits) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  const bool whole = status == Z_STREAM_END && z.avail_in == 0 && z.avail_out == 0;
  inflateEnd(&z);
  return whole;
}

// The same stream inflated into `out` (exactly its size) by libdeflate.
bool libdeflate_takes(std::span<const std::uint8_t> stream, std::span<std::uint8_t> out) {
  libdeflate_decompressor* const decompressor = libdeflate_alloc_decompressor();
  if (decompressor == nullptr) return false;
  std::size_t used = 0;
  const libdeflate_result result =
      libdeflate_zlib_decompress_ex(decompressor, stream.data(), stream.size(), out.data(), out.size(), &used, nullptr);
  libdeflate_free_decompressor(decompressor);
  return result == LIBDEFLATE_SUCCESS && used == stream.size();
}

class FastPngPicture final : public PictureReader {
 public:
  explicit FastPngPicture(PngSource& source) : walk_(source) {}

  // Reads the whole stream up to IEND; false on any doubt.
  bool read() {
    if (!read_header() || !read_chunks()) return false;
    return inflate_and_unfilter();
  }

  Error next_row(PictureRow& row) override {
    if (y_ >= info_.height) {
      row = PictureRow{};
      return {};
    }
    const std::uint8_t* bytes = data_.data() + std::size_t{y_} * (row_bytes_ + 1) + 1;
    const std::size_t width = info_.width;
    row.y = y_++;
    row.x0 = 0;
    row.step = 1;
    row.count = info_.width;
    row.channels = 4;
    if (colour_ == kPaletted || colour_ == kRgba) {
      row.pixels = std::span<const std::uint8_t>(bytes, row_bytes_);
      return {};
    }
    rgba_.resize(width * 4);
    std::uint8_t* out = rgba_.data();
    if (colour_ == kRgb) {
      for (std::size_t x = 0; x < width; ++x, out += 4, bytes += 3) {
        out[0] = bytes[0];
        out[1] = bytes[1];
        out[2] = bytes[2];
        out[3] = has_key_ && bytes[0] == key_[0] && bytes[1] == key_[1] && bytes[2] == key_[2] ? 0 : 255;
      }
    } else if (colour_ == kGrey) {
      for (std::size_t x = 0; x < width; ++x, out += 4, ++bytes) {
        out[0] = out[1] = out[2] = bytes[0];
        out[3] = has_key_ && bytes[0] == key_[0] ? 0 : 255;
      }
    } else {
      for (std::size_t x = 0; x < width; ++x, out += 4, bytes += 2) {
        out[0] = out[1] = out[2] = bytes[0];
        out[3] = bytes[1];
      }
    }
    row.pixels = rgba_;
    return {};
  }

 private:
  bool read_header() {
    Chunk chunk;
    std::uint8_t ihdr[kIhdrLength];
    if (!walk_.head(chunk) || !chunk.is("IHDR") || chunk.length != kIhdrLength || !walk_.body(chunk, ihdr)) {
      return false;
    }
    info_.width = load_be32(ihdr);
    info_.height = load_be32(ihdr + 4);
    colour_ = ihdr[9];
    const bool plain = ihdr[8] == 8 && ihdr[10] == 0 && ihdr[11] == 0 && ihdr[12] == 0;
    const bool known =
        colour_ == kGrey || colour_ == kRgb || colour_ == kPaletted || colour_ == kGreyAlpha || colour_ == kRgba;
    if (!plain || !known || info_.width == 0 || info_.height == 0 || info_.width > kMaxPictureSide ||
        info_.height > kMaxPictureSide) {
      return false;
    }
    info_.format = PictureFormat::png;
    info_.indexed = colour_ == kPaletted;
    row_bytes_ = std::size_t{info_.width} * channels_of(colour_);
    const std::uint64_t data_bytes = std::uint64_t{row_bytes_ + 1} * info_.height;
    if (data_bytes > kPngWholeReadBytes) return false;
    data_bytes_ = static_cast<std::size_t>(data_bytes);
    // libpng's bound on one IDAT chunk: the image data with deflate's
    // overhead, or its chunk memory limit where that is more.
    const std::uint64_t row_factor = std::min<std::uint64_t>(row_bytes_ + 1, 32566);
    const std::uint64_t idat_limit = data_bytes + 6 + 5 * (data_bytes / row_factor + 1);
    idat_limit_ = std::max<std::uint64_t>(std::min<std::uint64_t>(idat_limit, kMaxChunkLength), kPngChunkMemory);
    return true;
  }

  bool read_chunks() {
    bool have_plte = false;
    bool have_trns = false;
    Chunk chunk;
    if (!walk_.head(chunk)) return false;
    while (!chunk.is("IDAT")) {
      if (chunk.is("PLTE")) {
        if (colour_ != kPaletted || have_plte || chunk.length == 0 || chunk.length > kMaxPlteLength ||
            chunk.length % 3 != 0) {
          return false;
        }
        std::uint8_t plte[kMaxPlteLength];
        if (!walk_.body(chunk, plte)) return false;
        have_plte = true;
        info_.palette.resize(chunk.length / 3);
        for (std::size_t i = 0; i < info_.palette.size(); ++i) {
          info_.palette[i] = {plte[3 * i], plte[3 * i + 1], plte[3 * i + 2], 255};
        }
      } else if (chunk.is("tRNS")) {
        if (have_trns || !transparency(chunk, have_plte)) return false;
        have_trns = true;
      } else if (chunk.critical() || !walk_.skip(chunk)) {
        return false;
      }
      if (!walk_.head(chunk)) return false;
    }
    if (colour_ == kPaletted && !have_plte) return false;
    // The image data, chunk after chunk.
    while (chunk.is("IDAT")) {
      if (chunk.length > idat_limit_ || stream_.size() + chunk.length > data_bytes_ + data_bytes_ / 1024 + 1024) {
        return false;
      }
      if (!walk_.append(chunk, stream_) || !walk_.head(chunk)) return false;
    }
    // Then only ancillary chunks (none that belongs before the image data,
    // no second image data), and an empty IEND.
    while (!chunk.is("IEND")) {
      if (chunk.critical() || chunk.is("tRNS") || !walk_.skip(chunk) || !walk_.head(chunk)) return false;
    }
    std::uint8_t none[1];
    return chunk.length == 0 && walk_.body(chunk, none);
  }

  bool transparency(const Chunk& chunk, bool have_plte) {
    std::uint8_t trns[256];
    if (chunk.length > sizeof trns) return false;
    if (colour_ == kPaletted) {
      if (!have_plte || chunk.length == 0 || chunk.length > info_.palette.size()) return false;
    } else if (!((colour_ == kGrey && chunk.length == 2) || (colour_ == kRgb && chunk.length == 6))) {
      return false;
    }
    if (!walk_.body(chunk, trns)) return false;
    if (colour_ == kPaletted) {
      for (std::size_t i = 0; i < chunk.length; ++i) info_.palette[i][3] = trns[i];
      return true;
    }
    // A grey or RGB key: 16-bit values, of which an 8-bit picture can hold
    // only those below 256.
    for (std::size_t i = 0; i < chunk.length / 2; ++i) {
      if (trns[2 * i] != 0) return false;
      key_[i] = trns[2 * i + 1];
    }
    has_key_ = true;
    return true;
  }

  bool inflate_and_unfilter() {
    if (stream_.size() < 2) return false;
    const unsigned window_bits = (stream_[0] >> 4) + 8;
    if (window_bits < kFullWindowBits && data_bytes_ > (std::size_t{1} << window_bits)) return false;
    data_.resize(data_bytes_);
    const std::span<const std::uint8_t> stream(stream_);
    if (data_bytes_ < kCheckOnThreadBytes) {
      if (!zlib_inflates(stream, data_)) return false;
      return unfilter_png_rows(data_.data(), row_bytes_, info_.height, channels_of(colour_));
    }
    bool zlib_ok = false;
    bool ours_ok = false;
    platform::parallel_for(2, [&](std::size_t share) {
      if (share == 1) {
        zlib_ok = zlib_takes(stream, data_bytes_);
      } else {
        const PrefaultAhead pages(data_, PrefaultAhead::Access::write);
        ours_ok = libdeflate_takes(stream, data_) &&
                  unfilter_png_rows(data_.data(), row_bytes_, info_.height, channels_of(colour_));
      }
    });
    return zlib_ok && ours_ok;
  }

  ChunkWalk walk_;
  std::uint8_t colour_ = 0;
  std::size_t row_bytes_ = 0;
  std::size_t data_bytes_ = 0;
  std::uint64_t idat_limit_ = 0;
  bool has_key_ = false;
  std::uint8_t key_[3] = {};
  std::vector<std::uint8_t> stream_;
  ByteBuffer data_;  // inflated, then unfiltered in place
  std::vector<std::uint8_t> rgba_;
  std::uint32_t y_ = 0;
};

}  // namespace

std::unique_ptr<PictureReader> open_png_fast(PngSource& source) {
  auto picture = std::make_unique<FastPngPicture>(source);
  if (!picture->read()) return nullptr;
  return picture;
}

}  // namespace dorvask
