/*
 * Packs rows of palette indices into compressed data blocks and wraps a block in an IMG file. The
 * two run-length coders share one packet splitter and differ in their limits and in how they write
 * a packet; the tables of frames and of rows build on them. A block with a table starts with zeros
 * where the offsets go, and these are filled in as the data behind them is appended. Numbers are
 * little-endian, and input that breaks a checked limit throws std::invalid_argument.
 */
#include "encoders.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace dorvask::encode {

namespace {

// Drops whatever lies above bit 15, so the range has to be settled before the call.
void put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void set16(Bytes& out, std::size_t position, std::uint32_t value) {
  out[position] = static_cast<std::uint8_t>(value & 0xFF);
  out[position + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void put32(Bytes& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

void set32(Bytes& out, std::size_t position, std::uint32_t value) {
  set16(out, position, value & 0xFFFF);
  set16(out, position + 2, value >> 16);
}

void require(bool condition, const char* what) {
  if (!condition) throw std::invalid_argument(what);
}

// Length of the run of bytes equal to data[i], at most `limit`.
std::size_t run_length(std::span<const std::uint8_t> data, std::size_t i, std::size_t limit) {
  std::size_t n = 1;
  while (i + n < data.size() && n < limit && data[i + n] == data[i]) ++n;
  return n;
}

// Splits `data` into run and literal packets: runs of at least `min_run`
// (at most `max_run`) equal bytes, literals of at most `max_literal` bytes.
// With max_literal 0 every byte goes into runs.
template <typename EmitRun, typename EmitLiteral>
void split_packets(std::span<const std::uint8_t> data, std::size_t min_run, std::size_t max_run,
                   std::size_t max_literal, EmitRun emit_run, EmitLiteral emit_literal) {
  std::size_t i = 0;
  while (i < data.size()) {
    const std::size_t run = run_length(data, i, max_run);
    if (run >= min_run || max_literal == 0) {
      emit_run(data[i], run);
      i += run;
      continue;
    }
    // The literal grows until a run of min_run bytes begins. With min_run 3, 1 1 2 2 2 gives the
    // literal 1 1 and then a run. The first byte passes the test, since its run was too short
    // above, so n is at least 1 and the loop moves on.
    std::size_t n = 0;
    while (i + n < data.size() && n < max_literal && run_length(data, i + n, min_run) < min_run) ++n;
    emit_literal(data.subspan(i, n));
    i += n;
  }
}

}  // namespace

// Rows are not kept apart, so a run may pass a row's end; width only limits the literals. 9 9 9 5
// 6 becomes 130 9, then 1 5 6.
Bytes byte_rle(std::span<const std::uint8_t> pixels, std::uint16_t width) {
  Bytes out;
  split_packets(
      pixels, 2, 128, std::min<std::size_t>(128, width),
      [&](std::uint8_t value, std::size_t count) {
        // Runs of 2 to 128 give 129 to 255, clear of the 0 to 127 that literals use below. A run
        // of one, possible only with width 0, gives 128.
        out.push_back(static_cast<std::uint8_t>(count + 127));
        out.push_back(value);
      },
      [&](std::span<const std::uint8_t> literal) {
        out.push_back(static_cast<std::uint8_t>(literal.size() - 1));
        out.insert(out.end(), literal.begin(), literal.end());
      });
  return out;
}

Bytes byte_rle_frames(const std::vector<Bytes>& frames, std::uint16_t width) {
  // 31 offsets from byte 12 end at byte 73, and the last two of the 76 bytes hold the end offset.
  require(!frames.empty() && frames.size() <= 31, "byte_rle_frames: 1 to 31 frames");
  Bytes out(76, 0);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Checked before the cast, since a larger offset would lose its high bits.
    require(out.size() <= 0xFFFF, "byte_rle_frames: offsets pass 65535");
    set16(out, 12 + 2 * i, static_cast<std::uint32_t>(out.size()));
    const Bytes stream = byte_rle(frames[i], width);
    out.insert(out.end(), stream.begin(), stream.end());
  }
  require(out.size() <= 0xFFFF, "byte_rle_frames: offsets pass 65535");
  set16(out, 74, static_cast<std::uint32_t>(out.size()));
  return out;
}

Bytes word_rle(std::span<const std::uint8_t> row, std::uint16_t width) {
  Bytes out;
  split_packets(
      row, 3, 32768, std::min<std::size_t>(32767, width),
      [&](std::uint8_t value, std::size_t count) {
        // The count is stored negative in 16 bits: 3 gives 65533, and 32768 gives 0x8000. Literals
        // reach at most 32767, so the top bit tells the two apart.
        put16(out, static_cast<std::uint32_t>(65536 - count));
        out.push_back(value);
      },
      [&](std::span<const std::uint8_t> literal) {
        put16(out, static_cast<std::uint32_t>(literal.size()));
        out.insert(out.end(), literal.begin(), literal.end());
      });
  return out;
}

// The block is four bytes a row, the end marker, the row data, then 26 zero bytes.
Bytes row_table(const std::vector<TableFrame>& frames, std::uint16_t width, bool share_identical_rows) {
  constexpr std::size_t kOrigin = 28;  // offsets count from 28 bytes before the block
  constexpr std::size_t kTailPadding = 26;

  std::size_t entries = 0;
  for (const TableFrame& frame : frames) {
    require(frame.size() == frames.front().size(), "row_table: frames of different heights");
    entries += frame.size();
  }

  const std::size_t table_end = 4 * entries;
  Bytes out(table_end + 2, 0);  // the table and the end marker
  // The kind is part of the key, since equal pixels are stored differently under the two kinds.
  std::map<std::pair<RowKind, Bytes>, std::size_t> laid_out;  // row -> its offset

  std::size_t entry = 0;
  for (const TableFrame& frame : frames) {
    for (const TableRow& row : frame) {
      require(row.pixels.size() == width, "row_table: a row is not `width` bytes");
      Bytes data;
      if (row.kind == RowKind::word_rle) {
        const Bytes stream = word_rle(row.pixels, width);
        require(stream.size() < 32768, "row_table: a stream reaches 32768 bytes");
        put16(data, width);  // the prefix; the decoder skips it
        data.insert(data.end(), stream.begin(), stream.end());
      } else {
        data = row.pixels;
      }

      // The last row of a lone frame is always stored afresh, so its data is what the end marker
      // closes.
      const bool single_frame_last = frames.size() == 1 && entry + 1 == entries;
      const bool shareable = share_identical_rows && !single_frame_last && data.size() >= 3;
      const auto known = laid_out.find({row.kind, row.pixels});
      std::size_t offset;
      if (shareable && known != laid_out.end()) {
        offset = known->second;
      } else {
        // One frame of two rows has 8 bytes of table and 2 of marker, so its first row gets offset
        // 10 + 28 = 38.
        offset = out.size() + kOrigin;
        require(offset + 2 <= 0xFFFF, "row_table: offsets pass 65535");
        if (shareable) laid_out.emplace(std::make_pair(row.kind, row.pixels), offset);
        out.insert(out.end(), data.begin(), data.end());
      }
      set16(out, 4 * entry, static_cast<std::uint32_t>(offset));
      set16(out, 4 * entry + 2, row.kind == RowKind::word_rle ? 0x8000 : 0);
      ++entry;
    }
  }
  // Taken before the padding, so the marker points just past the row data.
  const std::size_t end_offset = out.size() + kOrigin;
  require(end_offset <= 0xFFFF, "row_table: offsets pass 65535");
  set16(out, table_end, static_cast<std::uint32_t>(end_offset));
  out.insert(out.end(), kTailPadding, 0);
  return out;
}

std::vector<TableFrame> table_frames(const std::vector<Rows>& frames, RowKind kind) {
  std::vector<TableFrame> out;
  for (const Rows& rows : frames) {
    TableFrame frame;
    for (const Bytes& row : rows) frame.push_back({row, kind});
    out.push_back(std::move(frame));
  }
  return out;
}

Bytes stride256(std::span<const std::uint8_t> pixels, std::uint16_t width, std::uint16_t height) {
  // A wider row would run into the next one, which starts 256 bytes further on.
  require(width <= 256, "stride256: width above 256");
  require(pixels.size() == std::size_t{width} * height, "stride256: pixels are not width x height");
  Bytes out(256 * std::size_t{height}, 0);
  for (std::size_t r = 0; r < height; ++r) {
    std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(r * width), width,
                out.begin() + static_cast<std::ptrdiff_t>(256 * r));
  }
  return out;
}

namespace {

// Zero runs and literal stretches until the row's length is reached; the
// count byte after a zero run that completes the row is written as 0.
void put_sparse_row(Bytes& out, const Bytes& row) {
  const std::size_t n = row.size();
  std::size_t i = 0;
  std::int64_t remaining = static_cast<std::int64_t>(n);
  // 0 0 5 0 6 0 0 0 becomes 2 3 5 0 6, then 3 0. The body runs once even for an empty row, which
  // gives 0 0.
  do {
    std::size_t zeros = 0;
    while (i + zeros < n && zeros < 255 && row[i + zeros] == 0) ++zeros;
    out.push_back(static_cast<std::uint8_t>(zeros));
    i += zeros;
    remaining -= static_cast<std::int64_t>(zeros);
    if (remaining <= 0) {
      out.push_back(0);
      break;
    }
    // A literal takes single zeros along; a longer zero run starts a new pair.
    std::size_t count = 0;
    // A zero at the very end of the row also stops the literal, and goes into a pair of its own.
    while (i + count < n && count < 255 &&
           !(row[i + count] == 0 && (i + count + 1 == n || row[i + count + 1] == 0))) {
      ++count;
    }
    out.push_back(static_cast<std::uint8_t>(count));
    out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(i),
               row.begin() + static_cast<std::ptrdiff_t>(i + count));
    i += count;
    remaining -= static_cast<std::int64_t>(count);
  } while (remaining > 0);
}

}  // namespace

Bytes sparse_frames(const std::vector<Rows>& frames) {
  Bytes out(4 * frames.size(), 0);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const Rows& rows = frames[f];
    const std::size_t w = rows.empty() ? 0 : rows.front().size();
    require(w <= 32767 && rows.size() <= 32767, "sparse_frames: record too large");
    // Offsets count from the block's start: with two frames the first is 8.
    set32(out, 4 * f, static_cast<std::uint32_t>(out.size()));
    put16(out, static_cast<std::uint32_t>(w));
    put16(out, static_cast<std::uint32_t>(rows.size()));
    for (const Bytes& row : rows) {
      require(row.size() == w, "sparse_frames: rows of different widths");
      put_sparse_row(out, row);
    }
  }
  return out;
}

Bytes img_file(std::uint16_t width, std::uint16_t height, std::uint16_t compression,
               std::span<const std::uint8_t> block, std::uint32_t lead) {
  require(block.size() <= 0xFFFF, "img_file: block larger than 65535 bytes");
  Bytes out;
  put32(out, lead);
  put16(out, width);
  put16(out, height);
  put16(out, compression);
  put16(out, static_cast<std::uint32_t>(block.size()));
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

Bytes palette_bytes(const Palette& palette, bool with_prefix) {
  Bytes out;
  if (with_prefix) out.assign(8, 0xA5);
  out.insert(out.end(), palette.begin(), palette.end());
  return out;
}

// The first component is i itself, so no two entries are equal; entry 10 is 10, 245, 114.
Palette distinct_palette() {
  Palette p{};
  for (std::size_t i = 0; i < 256; ++i) {
    p[3 * i] = static_cast<std::uint8_t>(i);
    p[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    p[3 * i + 2] = static_cast<std::uint8_t>((37 * i) & 0xFF);
  }
  return p;
}

Palette ramp_palette() {
  // Key colours at entries 0, 51, 102, 153, 204, 255, blended in between.
  constexpr std::uint8_t keys[6][3] = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 0}, {255, 0, 0}, {255, 255, 255}};
  Palette p{};
  for (int i = 0; i < 256; ++i) {
    // 255 / 51 is 5, past the last segment; the limit of 4 makes t 51 there, which gives the last
    // key exactly.
    const int segment = std::min(i / 51, 4);
    const int t = i - 51 * segment;
    for (int c = 0; c < 3; ++c) {
      const int a = keys[segment][c];
      const int b = keys[segment + 1][c];
      // Keys differ by 0 or 255, a multiple of 51, so the division is exact: entry 60 is 0, 45,
      // 210.
      p[static_cast<std::size_t>(3 * i + c)] = static_cast<std::uint8_t>(a + (b - a) * t / 51);
    }
  }
  return p;
}

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Gives the rows as the unbroken pixels that byte_rle and stride256 take.
Bytes flatten(const Rows& rows) { return concat(rows); }

}  // namespace dorvask::encode
