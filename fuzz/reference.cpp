/*
 * Decodes each block layout one packet or row at a time into a zero-filled buffer of fixed size.
 * Every public function passes a body to run(), which builds a Decoder, lets the body drive it,
 * and returns the buffer with its cursor, or nullopt once the steps are spent. The bodies track
 * the position in the block, while the Decoder tracks the position in the output, so a frame or
 * row that stops early leaves the next one to continue from the same cursor.
 */
#include "reference.hpp"

#include <algorithm>
#include <cstring>

namespace dorvask::fuzz {

namespace {

constexpr std::int64_t kStepLimit = std::int64_t{1} << 20;

// Thrown by step() and caught in run(), which unwinds nested loops and lambdas in one go.
struct GaveUp {};

class Decoder {
 public:
  Decoder(const ReferenceBlock& block, std::size_t out_size) : block_(block) { out_.bytes.assign(out_size, 0); }

  // Tests against the declared size, not the held bytes, so a declared but unheld tail passes and
  // reads as 0. With size 10, has(10, 0) is true and has(9, 2) is false.
  bool has(std::int64_t position, std::int64_t count) const {
    const auto size = static_cast<std::int64_t>(block_.size);
    return position >= 0 && count >= 0 && position + count <= size;
  }
  // Bytes past what is held read as 0.
  std::uint8_t u8(std::int64_t position) const {
    // The cast makes a negative position huge, so one comparison covers both ends.
    return static_cast<std::size_t>(position) < block_.held.size() ? block_.held[static_cast<std::size_t>(position)]
                                                                   : 0;
  }
  std::uint16_t u16(std::int64_t position) const {
    return static_cast<std::uint16_t>(u8(position) | (u8(position + 1) << 8));
  }
  std::uint32_t u32(std::int64_t position) const {
    return std::uint32_t{u16(position)} | (std::uint32_t{u16(position + 2)} << 16);
  }
  // All or nothing: a word with just its first byte inside the block gives 0, not that byte.
  std::uint16_t u16_or_zero(std::int64_t position) const { return has(position, 2) ? u16(position) : 0; }

  // One output byte; bytes past the buffer's end are dropped.
  void put(std::uint8_t value) {
    if (out_.cursor < out_.bytes.size()) out_.bytes[out_.cursor++] = value;
  }
  bool full() const { return out_.cursor == out_.bytes.size(); }
  std::size_t room() const { return out_.bytes.size() - out_.cursor; }

  // `count` copies of `value`, and `count` bytes of the block from
  // `position` (0 for those outside it); what passes the end is dropped.
  void fill(std::uint8_t value, std::int64_t count) {
    // Clamping to the room left keeps fill_n inside the buffer, and a negative count writes
    // nothing.
    const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(room())));
    std::fill_n(out_.bytes.begin() + static_cast<std::ptrdiff_t>(out_.cursor), n, value);
    out_.cursor += n;
  }
  void copy(std::int64_t position, std::int64_t count) {
    const auto size = static_cast<std::int64_t>(block_.held.size());
    // The end is cut to the room first, so every piece below fits. With 10 held bytes, position -2
    // and count 15, the pieces are 2 zeros, 10 bytes and 3 zeros.
    const std::int64_t end = position + std::min<std::int64_t>(count, static_cast<std::int64_t>(room()));
    for (std::int64_t at = position; at < end;) {
      if (at >= 0 && at < size) {
        const std::int64_t n = std::min(end, size) - at;
        std::copy_n(block_.held.begin() + at, n, out_.bytes.begin() + static_cast<std::ptrdiff_t>(out_.cursor));
        out_.cursor += static_cast<std::size_t>(n);
        at += n;
      } else {
        // Before the block, the zeros stop at position 0, or at the end if that comes sooner.
        const std::int64_t n = (at < 0 ? std::min<std::int64_t>(0, end) : end) - at;
        fill(0, n);
        at += n;
      }
    }
  }

  void step(std::int64_t count = 1) {
    steps_ += count;
    if (steps_ > kStepLimit) throw GaveUp{};
  }

  Decoded take() { return std::move(out_); }

 private:
  // Holds a span, not the bytes, so the caller's memory must outlive the decoder.
  ReferenceBlock block_;
  Decoded out_;
  std::int64_t steps_ = 0;
};

// Keeps the low 32 bits as a signed value; callers subtract in 64 bits first, so the subtraction
// itself cannot overflow.
std::int32_t wrap32(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// Grammar: see the head of decode/byte_rle.cpp.
void byte_rle(Decoder& d, const ImageDesc& image, std::int64_t source, std::int32_t budget) {
  // The budget counts source bytes and is tested between packets only, so the last packet may run
  // past it.
  while (budget > 0 && !d.full()) {
    d.step();
    if (!d.has(source, 1)) return;
    const std::uint8_t c = d.u8(source);
    if (c >= 0x80) {
      if (!d.has(source, 2)) return;
      // 0x80 gives 1 copy and 0xFF gives 128.
      d.fill(d.u8(source + 1), c - 127);
      source += 2;
      budget -= 2;
    } else {
      const int n = c + 1;
      // A literal run longer than the image's width ends the whole stream; it is not shortened.
      if (n > image.width || !d.has(source + 1, n)) return;
      d.copy(source + 1, n);
      source += n + 1;
      budget -= n + 1;
    }
  }
}

// Grammar: see the head of decode/row_table.cpp.
void word_rle(Decoder& d, const ImageDesc& image, std::int64_t source, std::int32_t budget) {
  while (budget > 0 && !d.full()) {
    d.step();
    if (!d.has(source, 2)) return;
    const auto w = static_cast<std::int16_t>(d.u16(source));
    if (w < 0) {
      if (!d.has(source, 3)) return;
      // The word 0xFFFD is -3: three copies of the byte after it.
      d.fill(d.u8(source + 2), -w);
      source += 3;
      budget -= 3;
    } else {
      if (w > image.width || !d.has(source + 2, w)) return;
      d.copy(source + 2, w);
      source += w + 2;
      budget -= w + 2;
    }
  }
}

// `count` bytes from `position`, 0 for those outside the block.
void copy_padded(Decoder& d, std::int64_t position, std::int64_t count) {
  d.step();
  d.copy(position, count);
}

template <typename Body>
std::optional<Decoded> run(const ReferenceBlock& block, std::size_t out_size, Body body) {
  Decoder d(block, out_size);
  try {
    body(d);
  } catch (const GaveUp&) {
    return std::nullopt;
  }
  return d.take();
}

}  // namespace

std::optional<Decoded> reference_byte_rle(const ImageDesc& image, const ReferenceBlock& block, std::size_t out_size,
                                          std::int32_t budget) {
  return run(block, out_size, [&](Decoder& d) { byte_rle(d, image, 0, budget); });
}

// Grammar: see the head of decode/byte_rle.cpp.
std::optional<Decoded> reference_byte_rle_frames(const ImageDesc& image, const ReferenceBlock& block,
                                                 std::size_t out_size) {
  return run(block, out_size, [&](Decoder& d) {
    for (std::int64_t i = 0; i < image.frames; ++i) {
      d.step();
      const std::int64_t start_field = 12 + 2 * i;
      // The next frame's start is this frame's end, except that the last frame's end is at 74.
      // With 3 frames the starts are at 12, 14 and 16, and the ends at 14, 16 and 74.
      const std::int64_t end_field = i == image.frames - 1 ? 74 : start_field + 2;
      if (!d.has(start_field, 2) || !d.has(end_field, 2)) continue;
      const std::int32_t start = d.u16(start_field);
      // An end at or before the start gives a budget of 0 or less, which decodes nothing.
      byte_rle(d, image, start, d.u16(end_field) - start);
    }
  });
}

// Grammar: see the head of decode/row_table.cpp.
std::optional<Decoded> reference_row_table(const ImageDesc& image, const ReferenceBlock& block, std::size_t out_size) {
  return run(block, out_size, [&](Decoder& d) {
    // Reused between runs: a fresh 128 KiB each time would slow fuzzing down.
    static std::uint16_t cache[65536];
    // 0 marks a key not seen yet, so values left from an earlier run would change this result.
    std::memset(cache, 0, sizeof cache);
    const auto data_size = static_cast<std::int32_t>(block.size);
    std::int32_t s = data_size;
    const std::int64_t height = image.height;
    const std::int64_t frames = image.frames;
    std::int64_t e = 0;
    for (std::int64_t frame = 0; frame < frames; ++frame) {
      for (std::int64_t row = 0; row < height; ++row, ++e) {
        if (d.full()) return;  // nothing later could change the output
        d.step();
        const std::int64_t rows_after = height - 1 - row;
        const std::int64_t frames_after = frames - 1 - frame;
        const std::uint16_t offset = d.u16_or_zero(4 * e);
        const std::uint16_t flags = d.u16_or_zero(4 * e + 2);
        const auto key = static_cast<std::uint16_t>(offset + 2);

        std::int32_t length;
        bool is_new;
        if (cache[key] != 0) {
          // The cache keeps 16 bits and reads them back signed: a length of 40000 returns as
          // -25536 and goes to the search below. A cached length of 0 looks unseen and is worked
          // out again.
          length = static_cast<std::int16_t>(cache[key]);
          is_new = false;
        } else {
          // Offsets 100 and then 150 give key 102 and length 48.
          length = d.u16_or_zero(4 * (e + 1)) - key;
          is_new = true;
        }
        if (length < 0) {
          // Counts the entries after this one, plus one more if frames follow. In row 3 of 10,
          // counted from 0, in the first of 2 frames, that is 6 + 10 + 1 = 17. It is 0 only on the
          // very last row.
          const std::int64_t n = rows_after + frames_after * height + (frames_after != 0 ? 1 : 0);
          if (n == 0) {
            is_new = true;
          } else {
            bool found = false;
            // Takes the first later entry whose offset is not below the key. Each probe costs a
            // step, as this search is what makes the work grow quadratically.
            for (std::int64_t j = e + 2; j <= e + 1 + n; ++j) {
              d.step();
              const std::int32_t candidate = d.u16_or_zero(4 * j) - key;
              if (candidate >= 0) {
                length = candidate;
                found = true;
                break;
              }
            }
            if (!found) length = wrap32(std::int64_t{data_size} - key);
            is_new = false;
          }
        }
        cache[key] = static_cast<std::uint16_t>(length);
        // A single frame's last row takes its budget from what the new rows above left in s, not
        // from the table.
        if (rows_after == 0 && frames == 1) length = wrap32(std::int64_t{s} - 34);
        if (is_new) s = wrap32(std::int64_t{s} - (std::int64_t{length} + 6));

        if (flags == 0x8000) {
          word_rle(d, image, std::int64_t{key} - 28, length);
        } else {
          // A plain row ignores the length. Offset 100 puts it at 72, where a packed row would
          // start at 74; a negative position reads as zeros.
          copy_padded(d, std::int64_t{key} - 30, image.width);
        }
      }
    }
  });
}

// Grammar: see the head of decode/stride256.cpp.
std::optional<Decoded> reference_stride256(const ImageDesc& image, const ReferenceBlock& block, std::size_t out_size) {
  return run(block, out_size, [&](Decoder& d) {
    // Rows start 256 bytes apart whatever the width, so at width 300 each row's last 44 bytes are
    // also the next row's first.
    for (std::int64_t row = 0; row < image.height && !d.full(); ++row) copy_padded(d, 256 * row, image.width);
  });
}

// Grammar: see the head of decode/sparse_frames.cpp.
std::optional<Decoded> reference_sparse_frames(const ImageDesc& image, const ReferenceBlock& block,
                                               std::size_t out_size) {
  return run(block, out_size, [&](Decoder& d) {
    for (std::int64_t i = 0; i < image.frames; ++i) {
      d.step();
      if (!d.has(4 * i, 4)) return;
      const std::int64_t offset = d.u32(4 * i);
      // A bad offset skips this frame only, while a missing table entry above ends the decoding.
      if (!d.has(offset, 4)) continue;
      const std::int32_t w = static_cast<std::int16_t>(d.u16(offset));
      const std::int32_t h = static_cast<std::int16_t>(d.u16(offset + 2));
      std::int64_t source = offset + 4;
      // The lambda lets a return from the inner loops end this frame alone.
      [&] {
        for (std::int32_t row = 0; row < h; ++row) {
          std::int32_t remaining = w;
          // Runs at least once, so a row of width 0 or less still consumes source bytes.
          do {
            d.step();
            if (!d.has(source, 1)) return;
            const std::uint8_t z = d.u8(source++);
            remaining -= z;
            d.fill(0, z);
            if (remaining <= 0) {
              if (!d.has(source, 1)) return;
              // A row that ends in zeros has one more byte, skipped unread; a row that ends in
              // literals has none. At width 5, the bytes 5, 0 make a full row, and so do 2, 3 and
              // three literals.
              ++source;
              break;
            }
            if (!d.has(source, 1)) return;
            const std::uint8_t c = d.u8(source);
            if (!d.has(source + 1, c)) return;
            d.copy(source + 1, c);
            source += 1 + c;
            remaining -= c;
          } while (remaining > 0);
        }
      }();
    }
  });
}

}  // namespace dorvask::fuzz
