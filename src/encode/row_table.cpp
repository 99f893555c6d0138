// Row-offset tables written from indices, the inverse of their decoder.
// Grammar: see the head of decode/row_table.cpp.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/bytes.hpp"
#include "core/layout.hpp"
#include "encode/packets.hpp"
#include "encode/parallel.hpp"

namespace dorvask::encode {

using namespace layout;

namespace {

// A single frame's last row takes S - 34 as its budget (step 4 of the
// grammar). Every byte added after the row's stream adds one to that
// budget, so the stream either ends exactly where the budget does, or is
// followed by a word that stops the decoder.
//
// What the decoder takes out of S before the last row: length + 6 for each
// row it counts as new, measured off the table as it measures (steps 1 to
// 3; the cache is a map here, the search a plain walk).
std::int64_t counted_before_last(const Bytes& block, std::size_t entries) {
  const auto value = [&](std::size_t j) { return static_cast<std::int32_t>(load_le16(block.data() + 4 * j)); };
  std::map<std::uint16_t, std::uint16_t> cache;  // key -> length; 0 is empty
  std::int64_t counted = 0;
  for (std::size_t e = 0; e + 1 < entries; ++e) {
    const auto key = static_cast<std::uint16_t>(value(e) + kRowKeyShift);
    std::uint16_t& cached = cache[key];
    std::int32_t length = static_cast<std::int16_t>(cached);
    bool is_new = false;
    if (cached == 0) {
      length = value(e + 1) - key;
      is_new = true;
    }
    if (length < 0) {
      // Position `entries` is the end marker, past every row: the search
      // ends there at the latest.
      std::size_t j = e + 2;
      while (j < entries && value(j) < key) ++j;
      length = value(j) - key;
      is_new = false;
    }
    cached = static_cast<std::uint16_t>(length);
    if (is_new) counted += std::int64_t{length} + kNewRowOverhead;
  }
  return counted;
}

// The bytes a row is laid out as: the raw pixels, or the prefix (which the
// decoder skips) and the word stream. Error: encode_stream_limit.
Result<Bytes> row_data(const TableRow& row, std::uint16_t width) {
  if (row.kind == RowKind::raw) return row.pixels;
  Bytes data;
  put16(data, width);
  const Bytes stream = word_rle(row.pixels, width);
  if (stream.size() > static_cast<std::size_t>(kMaxCachedLength)) return message::encode_stream_limit(kCodeOfCaller);
  data.insert(data.end(), stream.begin(), stream.end());
  return data;
}

}  // namespace

Bytes word_rle(std::span<const std::uint8_t> row, std::uint16_t width) {
  Bytes out;
  split_packets(
      row, 3, kMaxWordRun, std::min<std::size_t>(kMaxWordLiteral, width),
      [&](std::uint8_t value, std::size_t count) {
        put16(out, static_cast<std::uint32_t>(0x10000 - count));  // the negative count
        out.push_back(value);
      },
      [&](std::span<const std::uint8_t> literal) {
        put16(out, static_cast<std::uint32_t>(literal.size()));
        out.insert(out.end(), literal.begin(), literal.end());
      });
  return out;
}

Result<Bytes> row_table(const std::vector<TableFrame>& frames, std::uint16_t width, bool share_identical_rows) {
  std::size_t entries = 0;
  for (const TableFrame& frame : frames) entries += frame.size();

  const std::size_t table_end = static_cast<std::size_t>(kRowEntrySize) * entries;
  if (static_cast<std::int64_t>(table_end) + kEndMarkerSize + kRowOrigin > kMaxRowOffset) {
    return message::encode_offset_limit(kCodeOfCaller);
  }
  Bytes out(table_end + static_cast<std::size_t>(kEndMarkerSize), 0);
  std::map<std::pair<RowKind, Bytes>, std::size_t> laid_out;  // row -> its offset

  std::size_t entry = 0;
  bool last_row_runs = false;
  std::size_t last_stream = 0;
  for (const TableFrame& frame : frames) {
    for (const TableRow& row : frame) {
      Result<Bytes> data = row_data(row, width);
      if (!data.ok()) return data.error();

      const bool single_frame_last = frames.size() == 1 && entry + 1 == entries;
      const bool shareable = share_identical_rows && !single_frame_last && data.value().size() >= 3;
      const auto known = shareable ? laid_out.find({row.kind, row.pixels}) : laid_out.end();
      std::size_t offset;
      if (known != laid_out.end()) {
        offset = known->second;
      } else {
        offset = out.size() + static_cast<std::size_t>(kRowOrigin);
        if (static_cast<std::int64_t>(offset) > kMaxRowOffset) return message::encode_offset_limit(kCodeOfCaller);
        if (shareable) laid_out.emplace(std::make_pair(row.kind, row.pixels), offset);
        out.insert(out.end(), data.value().begin(), data.value().end());
        // Where the last row's stream starts: after its prefix.
        last_stream = out.size() - data.value().size() + static_cast<std::size_t>(kRowPrefixSize);
      }
      const std::size_t at = static_cast<std::size_t>(kRowEntrySize) * entry;
      set16(out, at, static_cast<std::uint32_t>(offset));
      set16(out, at + 2, row.kind == RowKind::word_rle ? kRunLengthRow : 0);
      last_row_runs = row.kind == RowKind::word_rle;
      ++entry;
    }
  }
  const std::size_t end_offset = out.size() + static_cast<std::size_t>(kRowOrigin);
  if (static_cast<std::int64_t>(end_offset) > kMaxTableEnd) return message::encode_offset_limit(kCodeOfCaller);
  set16(out, table_end, static_cast<std::uint32_t>(end_offset));
  if (frames.size() == 1 && last_row_runs) {
    // With nothing after the stream the budget is the stream's length plus
    // `over` (negative where it falls short).
    const std::int64_t over =
        static_cast<std::int64_t>(last_stream) - kLastRowAllowance - counted_before_last(out, entries);
    if (over <= 0) {
      // That many bytes more make the budget the stream's length exactly;
      // the decoder stops at them and never reads them.
      out.insert(out.end(), static_cast<std::size_t>(-over), 0);
    } else if (width < kMaxWordLiteral) {
      // A literal wider than a row ends the stream at once: the budget goes
      // on past the stream, and the decoder reads this word and stops.
      put16(out, std::uint32_t{width} + 1);
    } else if (share_identical_rows) {
      // No literal is wider than such a row. Rows of their own for every
      // entry count in full, and the budget meets the stream's end.
      return row_table(frames, width, false);
    }
  }
  return out;
}

namespace {

using RowView = std::span<const std::uint8_t>;

// Each row's kind as smallest_rows_within chooses it, measured a batch at
// a time (each batch in parts at once), so that a picture that passes
// `most` stops soon; nothing where it does.
std::optional<std::vector<RowKind>> kinds_within(const std::vector<RowView>& rows, std::uint16_t width,
                                                 std::size_t most, unsigned threads) {
  std::vector<RowKind> kinds(rows.size());
  std::vector<std::size_t> sizes(rows.size());
  std::unordered_set<std::string_view> seen;
  std::size_t laid_out = 0;  // by the distinct rows so far
  // The batches grow from a few rows to their full size, so that a picture
  // of wide rows that passes `most` within its first rows stops there.
  const std::size_t full_batch = std::max<std::size_t>(64, std::size_t{16} * std::max(1u, threads));
  std::size_t batch = 16;
  for (std::size_t first = 0; first < rows.size(); first += batch, batch = std::min(full_batch, 2 * batch)) {
    const std::size_t end = std::min(rows.size(), first + batch);
    run_parts(end - first, threads, [&](std::size_t begin, std::size_t stop) {
      for (std::size_t i = first + begin; i < first + stop; ++i) {
        const RowView row = rows[i];
        const std::size_t stream = word_rle(row, width).size();
        const bool runs = stream <= static_cast<std::size_t>(kMaxCachedLength) && stream + kRowPrefixSize < row.size();
        kinds[i] = runs ? RowKind::word_rle : RowKind::raw;
        sizes[i] = runs ? stream + kRowPrefixSize : row.size();
      }
    });
    for (std::size_t i = first; i < end; ++i) {
      const std::string_view bytes(reinterpret_cast<const char*>(rows[i].data()), rows[i].size());
      if (seen.contains(bytes)) continue;
      if (laid_out > most) return std::nullopt;
      seen.insert(bytes);
      laid_out += sizes[i];
    }
  }
  return kinds;
}

// The table's frames, `per_frame` rows each, in the kinds given.
std::vector<TableFrame> table_frames(const std::vector<RowView>& rows, const std::vector<RowKind>& kinds,
                                     std::size_t frames, std::size_t per_frame) {
  std::vector<TableFrame> out(frames);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out[i / per_frame].push_back({Bytes(rows[i].begin(), rows[i].end()), kinds[i]});
  }
  return out;
}

}  // namespace

std::optional<std::vector<TableFrame>> smallest_rows_within(std::span<const std::uint8_t> pixels, std::uint16_t width,
                                                            std::uint16_t height, std::int32_t frames, std::size_t most,
                                                            unsigned threads) {
  // The rows are viewed where they lie, and copied only for a table that
  // may hold them.
  std::vector<RowView> rows;
  if (width != 0) {
    for (std::size_t i = 0; i + width <= pixels.size(); i += width) rows.push_back(pixels.subspan(i, width));
  }
  const std::optional<std::vector<RowKind>> kinds = kinds_within(rows, width, most, threads);
  if (!kinds) return std::nullopt;
  return table_frames(rows, *kinds, static_cast<std::size_t>(std::max(frames, 0)), height);
}

}  // namespace dorvask::encode
