// Row-offset tables, codes 0x108 and 0x1108, decoded alike. This is the
// layout's grammar; the frame counter (decode/frame_count.cpp), the encoder
// (encode/row_table.cpp) and the fuzz reference (fuzz/reference.cpp) cite
// it rather than restate it.
//
// The block opens with a table of E = height x frames entries, frame by
// frame and within a frame row by row from the top; 16-bit fields,
// little-endian, at offsets from the block's first byte:
//
//   offset     size   meaning
//   4e         2      entry e's row offset
//   4e + 2     2      entry e's flags: exactly 0x8000 a run-length row, any
//                     other value a raw row
//   4E         any    the rows' data
//
// Offsets count from a point 28 bytes before the block. An entry's key is
// its offset + 2, modulo 65536. A raw row is the `width` bytes at
// key - 30, the row's own position; a run-length row is a word stream from
// key - 28, past two bytes at the row's own position, its prefix, which
// nothing reads (the encoder puts the width there). Several entries may
// share a row.
//
// A word run-length stream is a sequence of packets, each opened by a
// signed 16-bit word w:
//
//   w                packet    its bytes                 writes
//   -32768 to -1     run       w, a value byte v         v, -w times (1 to 32768)
//   0 to 32767       literal   w, then w data bytes      the data bytes in order (none for 0)
//
// It is read with a budget and ends as a byte stream does (see the head of
// decode/byte_rle.cpp): the budget tested before each packet only, a
// literal wider than `width` ending it at once, runs never limited by the
// width.
//
// Each entry's row has a length, a signed 32-bit count: the budget of a
// run-length row's stream. A raw row writes `width` bytes whatever its
// length. For entry e, with `later` the number of entries after it, one
// more where e is not in the last frame, the length is measured so:
//   1. A cache of one 16-bit slot per key, all empty (0) at the start and
//      kept across the frames: a slot that holds a value gives it, read
//      back as signed, and the row is not new. Else the length is the
//      16-bit value at 4(e + 1) (the next entry's offset; for the last
//      entry the first two bytes after the table) less the key, and the row
//      is new.
//   2. A negative length stays for the very last entry (later = 0), whose
//      row is then new even where the cache gave the length. For any other
//      entry the 16-bit values at 4j, j = e + 2 to e + 1 + later, are
//      searched for the first that is at least the key (the last positions,
//      E and for an earlier frame's entry E + 1, lie past the table): the
//      length is that value less the key, or, where none is, the block's
//      size less the key; the row is not new.
//   3. The length's low 16 bits go into the key's slot, so a length of 0
//      is never found there again and one of 32768 or more reads back
//      negative.
//   4. The last row of a single frame takes as its length S - 34 instead,
//      where S starts as the block's size and each new row before it took
//      its length + 6 out of S (its stream, its prefix and its entry), all
//      signed 32-bit values that wrap. When every row before it is new and
//      the first row lies at 4E, right after the table, S - 34 is the
//      block's size less the last row's key: step 2's measure.
// Rows are decoded in table order, each where the one before stopped: a
// run-length row is not fitted to the width, and a row cut short shifts
// every later pixel. A height or frame count of 0 decodes nothing.
//
// Damaged tables, beyond the bounded-reading rule of
// decode/block_reader.hpp: a 16-bit table value (an entry's offset or
// flags, the next entry's offset used as a measure, a searched position)
// that lies outside the block reads as 0. A raw row takes 0 for its bytes
// outside the block; a word stream ends at its first packet not wholly
// inside it.
//
// A block as the encoder writes it: the rows' data in the order they first
// appear, right after the table and the two bytes at 4E, which hold the
// offset just past the last row, so that every new row's length measures
// to the next row laid out. The budget of a single frame's last run-length
// row is met exactly, by zero bytes after its stream or by a word wider
// than a row (how: encode/encoders.hpp).
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/bytes.hpp"
#include "core/layout.hpp"
#include "decode/decoders.hpp"

namespace dorvask {

using namespace layout;

namespace {

constexpr std::int64_t kEntrySize = kRowEntrySize;
// A word packet's length or count field.
constexpr std::int64_t kWordPrefix = 2;
// A run: its count, then the byte it repeats.
constexpr std::int64_t kRunPacket = kWordPrefix + 1;
// An entry's 16-bit offset, the value a search compares, and its flags
// after it.
constexpr std::int64_t kOffsetSize = 2;
constexpr std::int64_t kFlagsAt = kOffsetSize;

std::int32_t wrap32(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// Finds the first table position j in [first, last] whose 16-bit value is at
// least `key`. Maxima over groups of 4, 4^2, ... positions let a search skip
// whole groups, so each search costs a few dozen steps at most, however long
// the table. The last answer for each key is kept: entries that share a row
// whose length reads back negative search again and again, from one
// position further on over the same remaining table, and mostly get the
// same answer.
class ForwardSearch {
 public:
  explicit ForwardSearch(const BlockReader& block) : block_(block) {}

  // Returns -1 when no position qualifies.
  std::int64_t find(std::int64_t first, std::int64_t last, std::uint16_t key) {
    Answer& known = answers_[key];
    // [first, last] lies inside the range searched before, and the answer
    // found there is the first qualifying position from `first` on as well.
    if (known.valid && first >= known.first && last <= known.last && (known.found < 0 || known.found >= first)) {
      return known.found <= last ? known.found : -1;
    }
    const std::int64_t found = search(first, last, key);
    known = Answer{true, first, last, found};
    return found;
  }

 private:
  static constexpr std::int64_t kFan = 4;

  struct Answer {
    bool valid = false;
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t found = -1;
  };

  std::int64_t search(std::int64_t first, std::int64_t last, std::uint16_t key) {
    if (first > last) return -1;
    // Past the block values read as 0, which only a key of 0 accepts.
    if (key == 0) {
      block_.has(first * kEntrySize, kOffsetSize);  // notes a value read past the block
      return first;
    }
    const std::int64_t found = search_held(first, std::min(last, positions() - 1), key);
    // A search that finds nothing has read every value up to `last`.
    if (found < 0) block_.has(last * kEntrySize, kOffsetSize);
    return found;
  }

  std::int64_t search_held(std::int64_t first, std::int64_t last, std::uint16_t key) {
    if (!built_) build();

    std::int64_t j = first;
    while (j <= last) {
      std::size_t level = 0;
      std::int64_t span = 1;
      while (level < levels_.size() && j % (span * kFan) == 0 &&
             levels_[level][static_cast<std::size_t>(j / (span * kFan))] < key) {
        span *= kFan;
        ++level;
      }
      if (level == 0) {
        if (value(j) >= key) return j;
        ++j;
      } else {
        j += span;
      }
    }
    return -1;
  }

  // Positions whose value may be non-zero: inside the block and starting
  // within what it holds (past that every value reads as 0).
  std::int64_t positions() const {
    if (block_.size() < kOffsetSize || block_.held_size() == 0) return 0;
    return std::min((block_.size() - kOffsetSize) / kEntrySize + 1, (block_.held_size() + kEntrySize - 1) / kEntrySize);
  }
  std::uint16_t value(std::int64_t j) const { return block_.u16(j * kEntrySize); }

  void build() {
    built_ = true;
    const std::int64_t count = positions();
    std::vector<std::uint16_t> first_level(static_cast<std::size_t>((count + kFan - 1) / kFan), 0);
    for (std::int64_t j = 0; j < count; ++j) {
      auto& slot = first_level[static_cast<std::size_t>(j / kFan)];
      slot = std::max(slot, value(j));
    }
    levels_.push_back(std::move(first_level));
    while (levels_.back().size() > 1) {
      const std::vector<std::uint16_t>& below = levels_.back();
      std::vector<std::uint16_t> level((below.size() + kFan - 1) / kFan, 0);
      for (std::size_t i = 0; i < below.size(); ++i) {
        level[i / kFan] = std::max(level[i / kFan], below[i]);
      }
      levels_.push_back(std::move(level));
    }
  }

  const BlockReader& block_;
  bool built_ = false;
  std::vector<std::vector<std::uint16_t>> levels_;
  std::unordered_map<std::uint16_t, Answer> answers_;
};

// What a run-length row wrote the last time it was decoded, so that the many
// entries that may share one row repeat its output instead of decoding again.
struct DecodedRow {
  std::int32_t length = 0;
  std::size_t begin = 0;
  std::size_t count = 0;
};

// What the decoder keeps for each key it meets: the 16-bit length cache (0
// means empty) and the row last decoded from the key. There is a slot per
// key that can occur, twice as many as the table has entries, up to one for
// each of the 65536 keys, so that a small image's call sets up a few
// kilobytes; below 65536 slots a key's slot is found by a multiplicative
// hash. The lengths, read for every entry, lie apart from the rest, so that
// even 65536 of them stay in cache.
class KeyTable {
 public:
  explicit KeyTable(std::int64_t entries) {
    int bits = kLeastBits;
    while (bits < kKeyBits && (std::int64_t{1} << bits) < 2 * entries) ++bits;
    const std::size_t slots = std::size_t{1} << bits;
    shift_ = kKeyBits - bits;
    lengths_.resize(slots);
    rows_.resize(slots);
    if (bits < kKeyBits) keys_.resize(slots);
    decoded_.reserve(slots / 2);
  }

  // The key's slot, claimed if it is new.
  std::size_t slot(std::uint16_t key) {
    if (keys_.empty()) return key;
    const std::size_t mask = keys_.size() - 1;
    std::size_t i = static_cast<std::uint16_t>(key * kMultiplier) >> shift_;
    // Stored as key + 1, so that 0 marks a free slot.
    while (keys_[i] != 0 && keys_[i] != key + 1u) i = (i + 1) & mask;
    keys_[i] = key + 1u;
    return i;
  }

  std::uint16_t& length(std::size_t slot) { return lengths_[slot]; }
  const DecodedRow* decoded(std::size_t slot) const { return rows_[slot] != 0 ? &decoded_[rows_[slot] - 1] : nullptr; }
  void set_decoded(std::size_t slot, const DecodedRow& row) {
    if (rows_[slot] == 0) {
      decoded_.push_back(row);
      rows_[slot] = static_cast<std::uint32_t>(decoded_.size());
    } else {
      decoded_[rows_[slot] - 1] = row;
    }
  }

 private:
  static constexpr int kKeyBits = 16;
  static constexpr int kLeastBits = 4;
  // Odd, near 65536 divided by the golden ratio: consecutive keys spread.
  static constexpr std::uint32_t kMultiplier = 40503;

  int shift_ = 0;
  std::vector<std::uint32_t> keys_;  // none with a slot per key
  std::vector<std::uint16_t> lengths_;
  std::vector<std::uint32_t> rows_;  // 1 + the index into decoded_, or 0
  std::vector<DecodedRow> decoded_;
};

// A stretch of empty literals writes nothing: it is taken in one step, as
// much of it as the budget reaches.
void skip_empty_literals(const BlockReader& block, std::int64_t& source, std::int32_t& budget) {
  const std::int64_t words = (block.zero_run_end(source) - source) / kWordPrefix;
  const std::int64_t taken = std::min<std::int64_t>(words, (std::int64_t{budget} + kWordPrefix - 1) / kWordPrefix);
  source += kWordPrefix * taken;
  budget = wrap32(budget - kWordPrefix * taken);
}

}  // namespace

void unpack_word_rle(std::uint16_t width, const BlockReader& block, IndexSink& out, std::int64_t source,
                     std::int32_t budget) {
  // While any packet at all would lie inside what the block holds (a
  // literal is at most a row wide) and the packet at hand fits the output,
  // no packet needs its own bounds checks; the checked loop below takes over
  // near the ends.
  const std::int64_t max_read = kWordPrefix + width;
  if (const std::int64_t limit = block.bulk_limit(source, max_read, budget); source < limit) {
    const std::int64_t first = source;
    const std::span<const std::uint8_t> held = block.held();
    BulkSink bulk = out.begin_bulk();
    while (source < limit) {
      const std::span<const std::uint8_t> packet = held.subspan(static_cast<std::size_t>(source), max_read);
      const auto word = static_cast<std::int16_t>(load_le16(packet.data()));
      if (word < 0) {
        const auto count = static_cast<std::size_t>(-std::int32_t{word});
        if (count > bulk.room()) break;
        bulk.fill(packet[kWordPrefix], count);
        source += kRunPacket;
      } else if (word > width) {
        out.end_bulk(bulk);
        return;
      } else if (word == 0) {
        std::int32_t left = static_cast<std::int32_t>(budget - (source - first));
        skip_empty_literals(block, source, left);
      } else {
        const auto count = static_cast<std::size_t>(word);
        if (count > bulk.room()) break;
        bulk.copy(packet.subspan(kWordPrefix), count);
        source += word + kWordPrefix;
      }
    }
    budget = static_cast<std::int32_t>(budget - (source - first));
    out.end_bulk(bulk);
  }
  while (budget > 0 && !out.full()) {
    if (!block.has(source, kWordPrefix)) break;
    const auto word = static_cast<std::int16_t>(block.u16(source));
    if (word < 0) {
      if (!block.has(source, kRunPacket)) break;
      out.fill(block.u8(source + kWordPrefix), static_cast<std::size_t>(-std::int32_t{word}));
      source += kRunPacket;
      budget -= kRunPacket;
    } else if (word > width) {
      break;  // a literal wider than a row ends the row's stream
    } else if (word == 0) {
      skip_empty_literals(block, source, budget);
    } else {
      if (!block.has(source + kWordPrefix, word)) break;
      out.copy(block, source + kWordPrefix, word);
      source += word + kWordPrefix;
      budget -= word + kWordPrefix;
    }
  }
}

void unpack_row_table(const ImageDesc& image, const BlockReader& block, IndexSink& out) {
  const std::int64_t height = image.height;
  const std::int64_t frames = image.frames;
  if (frames <= 0 || height == 0) return;
  // The block's size, at most kMaxAddressable, is both the budget and the
  // measure of last resort.
  const auto data_size = static_cast<std::int32_t>(block.size());

  KeyTable keys(frames * height);
  ForwardSearch search(block);
  std::int32_t remaining = data_size;  // S: consulted only for a single frame's last row

  std::int64_t entry = 0;
  for (std::int64_t frame = 0; frame < frames; ++frame) {
    const std::int64_t frames_after = frames - 1 - frame;
    for (std::int64_t row = 0; row < height; ++row, ++entry) {
      if (out.full()) return;
      const std::int64_t rows_after = height - 1 - row;

      const std::uint16_t offset = block.u16_or_zero(entry * kEntrySize);
      const std::uint16_t flags = block.u16_or_zero(entry * kEntrySize + kFlagsAt);
      const auto key = static_cast<std::uint16_t>(offset + kRowKeyShift);

      const std::size_t slot = keys.slot(key);
      std::uint16_t& cached = keys.length(slot);
      std::int32_t length = 0;
      bool is_new = false;
      if (cached != 0) {
        length = static_cast<std::int16_t>(cached);
      } else {
        length = std::int32_t{block.u16_or_zero((entry + 1) * kEntrySize)} - key;
        is_new = true;
      }

      if (length < 0) {
        const std::int64_t later = rows_after + frames_after * height + (frames_after != 0 ? 1 : 0);
        if (later == 0) {
          is_new = true;  // the very last entry keeps its negative length
        } else {
          // The search starts two entries on and examines `later` positions.
          const std::int64_t found = search.find(entry + 2, entry + 1 + later, key);
          length = found >= 0 ? std::int32_t{block.u16_or_zero(found * kEntrySize)} - key
                              : wrap32(std::int64_t{data_size} - key);
          is_new = false;
        }
      }

      cached = static_cast<std::uint16_t>(length);

      if (rows_after == 0 && frames == 1) length = wrap32(std::int64_t{remaining} - kLastRowAllowance);
      if (is_new) remaining = wrap32(std::int64_t{remaining} - (std::int64_t{length} + kNewRowOverhead));

      if (flags != kRunLengthRow) {
        out.copy(block, std::int64_t{key} - kRawBias, image.width);
        continue;
      }

      if (const DecodedRow* previous = keys.decoded(slot); previous != nullptr && previous->length == length) {
        out.repeat_earlier(previous->begin, previous->count);
        continue;
      }
      const std::size_t begin = out.cursor();
      unpack_word_rle(image.width, block, out, std::int64_t{key} - kStreamBias, length);
      // A row cut off by the end of the output is never repeated: decoding
      // stops right after it.
      if (!out.full()) keys.set_decoded(slot, DecodedRow{length, begin, out.cursor() - begin});
    }
  }
}

}  // namespace dorvask
