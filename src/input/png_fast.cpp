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
// a 32 KiB window (or one no smaller than the data). zlib, libpng's own
// inflater, inflates it into the whole picture's rows a part at a time, as
// libpng does a row at a time, so that the same streams are taken. A large
// picture's is inflated in the background while the caller undoes and takes
// the rows made; where it turns out damaged after rows were given, libpng
// reads the file again, past those rows, and goes on (the same rows, then
// libpng's error). (libdeflate inflates faster in one call, but it takes a
// few streams zlib refuses, reserved length and distance codes and
// incomplete code tables among them.)
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/bytes.hpp"
#include "core/limits.hpp"
#include "core/png_format.hpp"
#include "input/picture_input.hpp"
#include "input/png_unfilter.hpp"
#include "platform/parallel.hpp"

namespace dorvask {

namespace {

using png::kGrey;
using png::kGreyAlpha;
using png::kMaxChunkLength;
using png::kRgb;
using png::kRgba;
constexpr std::uint32_t kIhdrLength = png::kIhdrSize;
constexpr std::uint32_t kMaxPlteLength = png::kMaxPlteSize;
constexpr std::uint8_t kPaletted = png::kIndexedColour;

// From this much image data on, zlib inflates it in the background while
// the caller undoes and takes the rows made.
constexpr std::size_t kInBackgroundBytes = std::size_t{1} << 20;

// deflate's longest match distance: a stream whose zlib header declares a
// smaller window is taken only where its data fits that window, since zlib
// reading the stream in parts (as libpng does) refuses a match reaching past
// its window, and a single call does not.
constexpr unsigned kFullWindowBits = 15;

// The most bytes deflate data can inflate to a byte of it: a match of 258
// bytes takes at least two bits (a one-bit length code and a one-bit
// distance code). A stream shorter than the rows need over this cannot fill
// them, and the rows' room is not taken for it.
constexpr std::size_t kMostInflatedPerByte = 258 * 8 / 2;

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

using Chunk = png::ChunkHead;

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

// The image data inflated by zlib, libpng's own inflater, into `out`
// (exactly its size) a part at a time, as libpng inflates it a row at a
// time: the same stream is taken or refused alike. wait_for() tells a
// reader undoing the rows meanwhile on another thread how much of `out` is
// inflated; it is finished once all of it is or the stream fails.
// The deflate data goes to zlib bare, its header and Adler-32 checked here
// as zlib checks them (the sum by libdeflate's, several times faster).
class Inflation {
 public:
  Inflation(std::span<const std::uint8_t> stream, std::span<std::uint8_t> out) : stream_(stream), out_(out) {}

  void run() {
    const bool whole = inflate_all();
    const std::lock_guard<std::mutex> lock(mutex_);
    failed_ = !whole;
    finished_ = true;
    ready_.notify_all();
  }

  // Waits until `bytes` are inflated; false once they never will be.
  bool wait_for(std::size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return produced_ >= bytes || finished_; });
    return produced_ >= bytes && !failed_;
  }

  // Once run() has returned.
  bool whole() const { return finished_ && !failed_; }

  // The reader of the rows gives up: the rest need not be inflated.
  void stop() { stopped_ = true; }

 private:
  static constexpr std::size_t kHeader = 2;
  static constexpr std::size_t kTrailer = 4;
  static constexpr std::size_t kPart = std::size_t{1} << 18;

  bool inflate_all() {
    if (stream_.size() < kHeader + kTrailer) return false;
    // CMF and FLG: deflate, a window of at most 32 KiB, the check bits
    // right, no preset dictionary.
    const unsigned cmf = stream_[0];
    const unsigned flg = stream_[1];
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0) return false;
    z_stream z{};
    if (inflateInit2(&z, -static_cast<int>(kFullWindowBits)) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(stream_.data() + kHeader);
    z.avail_in = static_cast<uInt>(stream_.size() - kHeader - kTrailer);
    std::uint32_t adler = 1;
    std::size_t done = 0;
    int status = Z_OK;
    while (status == Z_OK && done < out_.size() && !stopped_) {
      const std::size_t part = std::min(kPart, out_.size() - done);
      z.next_out = out_.data() + done;
      z.avail_out = static_cast<uInt>(part);
      status = inflate(&z, Z_NO_FLUSH);
      const std::size_t made = part - z.avail_out;
      adler = static_cast<std::uint32_t>(libdeflate_adler32(adler, out_.data() + done, made));
      done += made;
      const std::lock_guard<std::mutex> lock(mutex_);
      produced_ = done;
      ready_.notify_all();
    }
    // The stream must end with the last row, right before its Adler-32.
    if (status == Z_OK && done == out_.size() && !stopped_) {
      std::uint8_t spare[1];
      z.next_out = spare;
      z.avail_out = sizeof spare;
      status = inflate(&z, Z_NO_FLUSH);
      if (z.avail_out == 0) status = Z_DATA_ERROR;
    }
    const bool ended = status == Z_STREAM_END && z.avail_in == 0 && done == out_.size();
    inflateEnd(&z);
    return ended && adler == load_be32(stream_.data() + stream_.size() - kTrailer);
  }

  std::span<const std::uint8_t> stream_;
  std::span<std::uint8_t> out_;
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::size_t produced_ = 0;
  bool finished_ = false;
  bool failed_ = false;
};

class FastPngPicture final : public PictureReader {
 public:
  FastPngPicture(PngSource& source, PngFallback fallback) : walk_(source), fallback_(std::move(fallback)) {}
  ~FastPngPicture() override { finish_work(); }

  // Reads the chunks up to IEND, and for a small picture the image data;
  // false on any doubt.
  bool read() {
    if (!read_header() || !read_chunks() || stream_.size() < 2) return false;
    const unsigned window_bits = (stream_[0] >> 4) + 8;
    if (window_bits < kFullWindowBits && data_bytes_ > (std::size_t{1} << window_bits)) return false;
    if (data_bytes_ / kMostInflatedPerByte > stream_.size()) return false;
    data_.resize(data_bytes_);
    inflation_ = std::make_unique<Inflation>(stream_, data_);
    if (data_bytes_ < kInBackgroundBytes) {
      inflation_->run();
      if (!inflation_->whole() || !unfilter_png_rows(data_.data(), row_bytes_, 0, info_.height, channels_of(colour_))) {
        return false;
      }
      rows_ready_ = info_.height;
      return true;
    }
    // A large picture's data is inflated by zlib in the background, and its
    // rows undone a part at a time as they are asked for.
    worker_ = std::make_unique<platform::BackgroundTask>([this] {
      const PrefaultAhead pages(data_, PrefaultAhead::Access::write);
      inflation_->run();
    });
    return true;
  }

  bool holds_picture() const override { return true; }

  Error next_row(PictureRow& row) override {
    if (libpng_) return libpng_->next_row(row);
    if (y_ >= info_.height) {
      row = PictureRow{};
      return {};
    }
    if (!row_ready(y_)) return hand_over(row);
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
    // Every pixel opaque, or grey and alpha: handed on as the file has them.
    if ((colour_ == kRgb || colour_ == kGrey) && !has_key_) {
      row.channels = colour_ == kRgb ? 3 : 1;
      row.pixels = std::span<const std::uint8_t>(bytes, row_bytes_);
      return {};
    }
    if (colour_ == kGreyAlpha) {
      row.channels = 2;
      row.pixels = std::span<const std::uint8_t>(bytes, row_bytes_);
      return {};
    }
    // A key makes its colour transparent: the row widened to Rgba.
    rgba_.resize(width * 4);
    std::uint8_t* out = rgba_.data();
    if (colour_ == kRgb) {
      for (std::size_t x = 0; x < width; ++x, out += 4, bytes += 3) {
        out[0] = bytes[0];
        out[1] = bytes[1];
        out[2] = bytes[2];
        out[3] = bytes[0] == key_[0] && bytes[1] == key_[1] && bytes[2] == key_[2] ? 0 : 255;
      }
    } else {
      for (std::size_t x = 0; x < width; ++x, out += 4, ++bytes) {
        out[0] = out[1] = out[2] = bytes[0];
        out[3] = bytes[0] == key_[0] ? 0 : 255;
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

  // Whether row y is undone, undoing the next part of rows (a multiple of
  // eight, which SSE2 undoes together, of about 256 KiB) once zlib has made
  // it. The last row is given only once the whole stream has been found
  // right, its end and its Adler-32.
  bool row_ready(std::uint32_t y) {
    if (y < rows_ready_) return true;
    if (!inflation_) return false;
    const std::size_t stride = row_bytes_ + 1;
    const std::size_t part_rows = std::max<std::size_t>(1, (std::size_t{1} << 18) / stride / 8) * 8;
    const std::size_t end = std::min<std::size_t>(info_.height, rows_ready_ + part_rows);
    if (!inflation_->wait_for(end * stride) ||
        !unfilter_png_rows(data_.data(), row_bytes_, rows_ready_, end, channels_of(colour_))) {
      return false;
    }
    rows_ready_ = end;
    if (rows_ready_ == info_.height) {
      worker_.reset();
      if (!inflation_->whole()) rows_ready_ = info_.height - 1;
    }
    return y < rows_ready_;
  }

  void finish_work() {
    if (inflation_) inflation_->stop();
    worker_.reset();
  }

  // The image data is damaged at row y_: libpng reads the file again, gives
  // the rows already given to nobody, and from here on what it gives.
  Error hand_over(PictureRow& row) {
    finish_work();
    Result<std::unique_ptr<PictureReader>> opened = fallback_();
    if (!opened.ok()) return opened.error();
    libpng_ = std::move(opened.value());
    for (std::uint32_t y = 0; y < y_; ++y) {
      PictureRow given;
      if (Error error = libpng_->next_row(given)) return error;
    }
    return libpng_->next_row(row);
  }

  ChunkWalk walk_;  // while read() runs
  PngFallback fallback_;
  std::uint8_t colour_ = 0;
  std::size_t row_bytes_ = 0;
  std::size_t data_bytes_ = 0;
  std::uint64_t idat_limit_ = 0;
  bool has_key_ = false;
  std::uint8_t key_[3] = {};
  std::vector<std::uint8_t> stream_;
  ByteBuffer data_;  // inflated, then unfiltered in place
  std::vector<std::uint8_t> rgba_;
  std::uint32_t y_ = 0;  // the next row to give

  std::unique_ptr<Inflation> inflation_;
  std::size_t rows_ready_ = 0;                        // rows undone
  std::unique_ptr<platform::BackgroundTask> worker_;  // zlib's, joined before the buffers go
  std::unique_ptr<PictureReader> libpng_;             // once the data was found damaged
};

}  // namespace

std::unique_ptr<PictureReader> open_png_fast(PngSource& source, PngFallback fallback) {
  // Where the whole picture's data finds no memory, libpng, which holds a
  // row, may still read it.
  try {
    auto picture = std::make_unique<FastPngPicture>(source, std::move(fallback));
    if (!picture->read()) return nullptr;
    return picture;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace dorvask
