// Sparse frame records written from indices, the inverse of their decoder.
// Grammar: see the head of decode/sparse_frames.cpp.
#include <map>

#include "core/layout.hpp"
#include "encode/packets.hpp"

namespace dorvask::encode {

using namespace layout;

namespace {

// Zero runs and literal stretches until the row's length is reached; the
// count byte after a zero run that completes the row is written as 0.
void put_sparse_row(Bytes& out, const Bytes& row) {
  const std::size_t n = row.size();
  const auto most = static_cast<std::size_t>(kMaxSparseCount);
  std::size_t i = 0;
  std::int64_t remaining = static_cast<std::int64_t>(n);
  do {
    std::size_t zeros = 0;
    while (i + zeros < n && zeros < most && row[i + zeros] == 0) ++zeros;
    out.push_back(static_cast<std::uint8_t>(zeros));
    i += zeros;
    remaining -= static_cast<std::int64_t>(zeros);
    if (remaining <= 0) {
      out.push_back(0);
      break;
    }
    // A literal takes single zeros along; a longer zero run starts a new
    // pair, which costs the two bytes the zeros would.
    std::size_t count = 0;
    while (i + count < n && count < most && !(row[i + count] == 0 && (i + count + 1 == n || row[i + count + 1] == 0))) {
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

Result<Bytes> sparse_frames(const std::vector<Rows>& frames) {
  Bytes out(static_cast<std::size_t>(kRecordOffsetSize) * frames.size(), 0);
  std::map<Rows, std::size_t> records;  // frame -> its record's offset
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const Rows& rows = frames[f];
    const std::size_t width = rows.empty() ? 0 : rows.front().size();
    if (width > static_cast<std::size_t>(kMaxRecordSide) || rows.size() > static_cast<std::size_t>(kMaxRecordSide)) {
      return message::encode_record_limit(kCodeOfCaller, static_cast<std::int64_t>(width),
                                          static_cast<std::int64_t>(rows.size()));
    }
    const auto [known, added] = records.try_emplace(rows, out.size());
    set32(out, static_cast<std::size_t>(kRecordOffsetSize) * f, static_cast<std::uint32_t>(known->second));
    if (!added) continue;
    put16(out, static_cast<std::uint32_t>(width));
    put16(out, static_cast<std::uint32_t>(rows.size()));
    for (const Bytes& row : rows) put_sparse_row(out, row);
  }
  return out;
}

}  // namespace dorvask::encode
