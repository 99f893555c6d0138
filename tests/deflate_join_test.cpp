// The deflate block walk and the joining of separately compressed stripes
// into one zlib stream, checked against libdeflate's own decompressor.
#include "output/png/deflate_join.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "output/png/deflate_estimate.hpp"
#include "output/png/deflate_walk.hpp"

namespace dorvask {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Lets unique_ptr release the C handle through libdeflate, so a failed assertion that returns
// early leaks nothing.
struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct FreeDecompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

Bytes deflate(const Bytes& data, int level) {
  const std::unique_ptr<libdeflate_compressor, FreeCompressor> c(libdeflate_alloc_compressor(level));
  // The bound guarantees that the compressor does not run out of room, which it would report as a
  // size of 0. The kContinueBytes on top are spare and go away with the resize to the real length.
  Bytes out(libdeflate_deflate_compress_bound(c.get(), data.size()) + kContinueBytes);
  out.resize(libdeflate_deflate_compress(c.get(), data.data(), data.size(), out.data(), out.size()));
  return out;
}

// Inflates a raw deflate or a zlib stream that must be exactly `size`
// bytes of data and be consumed whole.
std::optional<Bytes> inflate(const Bytes& stream, std::size_t size, bool zlib) {
  const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(libdeflate_alloc_decompressor());
  Bytes out(size);
  std::size_t consumed = 0;
  std::size_t produced = 0;
  // The _ex calls report how much input they used and how much output they made. Given a place for
  // the output size, libdeflate accepts a short result as success, and it does not object to bytes
  // left after the stream.
  const libdeflate_result result = zlib ? libdeflate_zlib_decompress_ex(d.get(), stream.data(), stream.size(),
                                                                        out.data(), size, &consumed, &produced)
                                        : libdeflate_deflate_decompress_ex(d.get(), stream.data(), stream.size(),
                                                                           out.data(), size, &consumed, &produced);
  // Success alone is therefore not enough: both counts must match too, or a stream that ends early
  // or carries extra bytes would pass.
  if (result != LIBDEFLATE_SUCCESS || consumed != stream.size() || produced != size) return std::nullopt;
  return out;
}

// Data of several kinds: runs, text-like repeats, noise, and a mix.
Bytes sample_data(const std::string& kind, std::size_t size) {
  Bytes data(size);
  std::uint32_t state = 12345;
  // A xorshift generator with a fixed, non-zero start, so each call with the same kind and size
  // yields the same bytes. From a state of zero it would yield nothing but zeros.
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (std::size_t i = 0; i < size; ++i) {
    if (kind == "zeros") {
      data[i] = 0;
    } else if (kind == "noise") {
      data[i] = static_cast<std::uint8_t>(next());
    } else if (kind == "words") {
      static const char kText[] = "the stripes of a frame are joined into one stream; ";
      // The index advances by 1 or 2 (0, 1, 2, 4, 5, 7, ...), so some letters are skipped but the
      // text still repeats. The -1 leaves out the terminating NUL.
      data[i] = static_cast<std::uint8_t>(kText[(i * 7 / 5) % (sizeof kText - 1)]);
    } else {  // mixed: stretches of runs, noise and a ramp
      // Stretches of 3000 bytes take turns: bytes 0 to 2999 are 7, 3000 to 5999 are noise of 16
      // values, and 6000 to 8999 climb by one each 64 bytes, so byte 6400 is 100.
      const std::size_t stretch = (i / 3000) % 3;
      data[i] = stretch == 0   ? 7
                : stretch == 1 ? static_cast<std::uint8_t>(next() % 16)
                               : static_cast<std::uint8_t>(i / 64);
    }
  }
  return data;
}

// Counts bits as deflate packs them, from the least significant bit of each byte: bit 10 is bit 2
// of byte 1.
bool bit_at(const Bytes& bytes, std::uint64_t bit) { return ((bytes[bit / 8] >> (bit % 8)) & 1) != 0; }

TEST(DeflateWalk, FindsTheFinalBlockOfLibdeflateStreams) {
  for (const std::string kind : {"zeros", "noise", "words", "mixed"}) {
    // The largest size takes several blocks at every level; each way of
    // parsing libdeflate has is at several levels.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}, std::size_t{400000}}) {
      for (const int level : size > 100000 ? std::vector<int>{0, 1, 4, 9, 12}
                                           : std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
        SCOPED_TRACE(kind + ", " + std::to_string(size) + " bytes, level " + std::to_string(level));
        const Bytes data = sample_data(kind, size);
        Bytes stream = deflate(data, level);
        const std::optional<DeflateShape> shape = walk_deflate(stream);
        ASSERT_TRUE(shape.has_value());
        // libdeflate ends the stream in the byte where the final block
        // ends, and pads with zero bits.
        EXPECT_EQ((shape->end_bit + 7) / 8, stream.size());
        // With end_bit on a byte boundary there is no padding, and a shift by 0 would compare the
        // whole last byte of real data with zero.
        if (shape->end_bit % 8 != 0) {
          EXPECT_EQ(stream.back() >> (shape->end_bit % 8), 0);
        }
        // The bit found is a set BFINAL bit, and the stream ends nowhere
        // without it.
        ASSERT_TRUE(bit_at(stream, shape->final_block_bit));
        EXPECT_LT(shape->final_block_bit, shape->end_bit);
        // Clears the end marker in place. The decompressor then looks for another block after the
        // last one and must fail, which shows that this bit, and no other, ended the stream.
        stream[shape->final_block_bit / 8] ^= static_cast<std::uint8_t>(1u << (shape->final_block_bit % 8));
        EXPECT_FALSE(inflate(stream, size, false).has_value());
      }
    }
  }
}

// Deflate's bit packing: fields least significant bit first, Huffman
// codewords most significant bit first.
class BitWriter {
 public:
  // Returns the writer, so that a block can be written as one chain in stream order.
  BitWriter& field(std::uint32_t value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) bit((value >> i) & 1);
    return *this;
  }
  BitWriter& codeword(std::uint32_t code, unsigned bits) {
    // The test comes before the decrement takes effect in the body, so i runs from bits - 1 down
    // to 0 without the unsigned counter wrapping inside the loop.
    for (unsigned i = bits; i-- > 0;) bit((code >> i) & 1);
    return *this;
  }
  // The number of bits written so far, which after the last codeword is the end_bit a walk should
  // report.
  std::uint64_t position() const { return position_; }
  const Bytes& bytes() const { return bytes_; }

 private:
  // Takes a value of 0 or 1; anything larger would spill into the neighbouring bits. A new byte
  // starts as zero whenever the position reaches a multiple of 8, so the unused top of the last
  // byte stays zero.
  void bit(std::uint32_t value) {
    if (position_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<std::uint8_t>(value << (position_ % 8));
    ++position_;
  }
  Bytes bytes_;
  std::uint64_t position_ = 0;
};

// A final dynamic block's header: the counts, then the code length code's
// lengths (in deflate's order of symbols 16, 17, 18, 0, 8, ...).
BitWriter dynamic_header(unsigned lit_len, unsigned distance, std::vector<std::uint32_t> code_length_lengths) {
  BitWriter bits;
  // The counts are stored less their minimum, so lit_len must be at least 257, distance at least 1
  // and the list between 4 and 19 long. For 257, 1 and 18 lengths the three fields hold 0, 0 and
  // 14.
  bits.field(1, 1).field(2, 2).field(lit_len - 257, 5).field(distance - 1, 5);
  bits.field(static_cast<std::uint32_t>(code_length_lengths.size() - 4), 4);
  for (const std::uint32_t length : code_length_lengths) bits.field(length, 3);
  return bits;
}

// Code length symbols 1 and 18 with codewords 0 and 1.
BitWriter two_symbol_code_lengths() {
  std::vector<std::uint32_t> lengths(18, 0);
  // Deflate's order is 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15, which
  // puts symbol 18 at index 2 and symbol 1 at index 17. Codewords of equal length are handed out
  // by symbol value, hence 0 for symbol 1 and 1 for symbol 18.
  lengths[2] = 1;   // symbol 18
  lengths[17] = 1;  // symbol 1
  return dynamic_header(257, 1, lengths);
}

TEST(DeflateWalk, ReadsHandMadeBlocks) {
  struct Case {
    const char* name;
    Bytes stream;
    std::uint64_t final_block_bit;
    std::uint64_t end_bit;
  };
  // Positions count bits from the start of the stream. An empty stored block fills 40 bits: 3 of
  // header, 5 of padding, 32 of length and complement. An empty fixed block takes 3 + 7 = 10, so
  // "stored, then fixed" has its final block at 40 and its end at 50. A fixed literal adds 8,
  // giving 18.
  std::vector<Case> cases = {
      {"final empty stored block", {0x01, 0x00, 0x00, 0xFF, 0xFF}, 0, 40},
      {"final stored block of 2 bytes", {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'}, 0, 56},
      // BFINAL 1, type 1, then end of block (seven zero bits).
      {"final empty fixed block", {0x03, 0x00}, 0, 10},
      {"stored, then fixed", {0x00, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00}, 40, 50},
      {"fixed, fixed", {0x02, 0x0C, 0x00}, 10, 20},
      // Fixed literal 'a' (codeword 0x30 + 0x61 in 8 bits), then the end.
      {"fixed literal", {0x4B, 0x04, 0x00}, 0, 18},
      {"trailing bytes ignored", {0x03, 0x00, 0xAB, 0xCD}, 0, 10},
  };
  // A dynamic block whose literals are 'a' (codeword 0) and the end of block
  // (codeword 1), with one distance code of one bit, as deflate allows.
  BitWriter dynamic = two_symbol_code_lengths();
  // Symbol 18 stands for 11 zeros plus its 7-bit field: 86 gives 97, 127 gives 138 and 9 gives 20.
  // With the three lengths of 1 that makes 97 + 1 + 138 + 20 + 1 + 1 = 258, exactly the 257
  // literal and one distance lengths the header announces.
  dynamic.codeword(1, 1).field(86, 7);                   // lengths of 0 to 96: 0
  dynamic.codeword(0, 1);                                // of 'a': 1
  dynamic.codeword(1, 1).field(127, 7);                  // of 98 to 235: 0
  dynamic.codeword(1, 1).field(9, 7);                    // of 236 to 255: 0
  dynamic.codeword(0, 1);                                // of the end of block: 1
  dynamic.codeword(0, 1);                                // of distance 0: 1
  dynamic.codeword(0, 1).codeword(0, 1).codeword(1, 1);  // "aa", end
  // Added only now because both the bytes and the end position are copied, and must include the
  // last codeword.
  cases.push_back({"dynamic block", dynamic.bytes(), 0, dynamic.position()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<DeflateShape> shape = walk_deflate(c.stream);
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->final_block_bit, c.final_block_bit);
    EXPECT_EQ(shape->end_bit, c.end_bit);
  }
  // libdeflate agrees on the dynamic block.
  const std::optional<Bytes> aa = inflate(dynamic.bytes(), 2, false);
  ASSERT_TRUE(aa.has_value());
  EXPECT_EQ(*aa, (Bytes{'a', 'a'}));
}

TEST(DeflateWalk, RefusesWhatIsNoCompleteStream) {
  struct Case {
    const char* name;
    Bytes stream;
  };
  // Each stream breaks one rule. Length 2 needs the complement 0xFFFD, not 0xFEFD. The unfinished
  // fixed block has 16 of its 18 bits. Fixed codewords 0xC0 to 0xC7 are symbols 280 to 287, so
  // 0xC6 is 286, which deflate reserves. Codeword 1 in 7 bits is a valid length, so there the
  // fault lies in distance 30. Nineteen codewords of one bit cannot exist, as one bit tells just
  // two apart.
  std::vector<Case> cases = {
      {"empty", {}},
      {"block type 3", {0x07, 0x00, 0x00}},
      {"stored length without its complement", {0x01, 0x02, 0x00, 0xFD, 0xFE, 'h', 'i'}},
      {"stored data cut off", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'h', 'i'}},
      {"no final block", {0x00, 0x00, 0x00, 0xFF, 0xFF}},
      {"fixed block without its end", {0x4B, 0x04}},
      {"fixed length code 286", BitWriter().field(1, 1).field(1, 2).codeword(0xC6, 8).bytes()},
      {"fixed distance code 30", BitWriter().field(1, 1).field(1, 2).codeword(1, 7).codeword(30, 5).bytes()},
      {"30 distance codes and more", dynamic_header(257, 31, std::vector<std::uint32_t>(19, 0)).bytes()},
      {"a code length code without codewords", dynamic_header(257, 1, std::vector<std::uint32_t>(4, 0)).bytes()},
      {"over-subscribed code length code", dynamic_header(257, 1, std::vector<std::uint32_t>(19, 1)).bytes()},
  };
  // The code length code as above, but with 16 (repeat) in place of 1.
  std::vector<std::uint32_t> repeat_lengths(4, 0);
  // Symbol 16 comes before 18 and so gets codeword 0, leaving 1 for symbol 18.
  repeat_lengths[0] = 1;  // 16
  repeat_lengths[2] = 1;  // 18
  BitWriter repeat_first = dynamic_header(257, 1, repeat_lengths);
  // Asks for three copies of the previous length at the very start, where there is no previous
  // length to copy.
  repeat_first.codeword(0, 1).field(0, 2);
  cases.push_back({"repeat of the previous length first", repeat_first.bytes()});
  BitWriter too_many = two_symbol_code_lengths();
  // The header announces 258 lengths. The first run fills 138 and the second would reach 276, so
  // the walk must refuse it there instead of writing past its table.
  too_many.codeword(1, 1).field(127, 7).codeword(1, 1).field(127, 7).codeword(1, 1).field(0, 7);
  cases.push_back({"zeros past the last length", too_many.bytes()});
  BitWriter no_end = two_symbol_code_lengths();
  // 138 + 119 = 257 zeros cover each literal and the end of block; the last length goes to the
  // distance code. The count is right, so the missing end-of-block codeword is what remains to be
  // refused.
  no_end.codeword(1, 1).field(127, 7).codeword(1, 1).field(108, 7).codeword(0, 1);
  cases.push_back({"no end-of-block codeword", no_end.bytes()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(walk_deflate(c.stream).has_value());
  }
  // Every proper prefix of a real stream is cut off somewhere.
  const Bytes stream = deflate(sample_data("mixed", 6000), 6);
  // The stream ends in the same byte as its final block, so dropping even one byte removes bits
  // that the walk needs.
  for (std::size_t size = 0; size < stream.size(); ++size) {
    ASSERT_FALSE(walk_deflate(std::span(stream).first(size)).has_value()) << size << " bytes";
  }
}

TEST(MakeContinuable, JoinedStreamsInflateToTheWholeData) {
  const Bytes data = sample_data("mixed", 300000);
  struct Split {
    const char* name;
    std::vector<std::size_t> sizes;  // of each piece; the last takes the rest
  };
  // The piece after the listed sizes takes the rest: 249000 bytes in the second split, and 297418
  // after the 15 small ones. An empty list makes a single piece that is never continued.
  const Split splits[] = {
      {"two halves", {150000}},
      {"an empty piece first and between", {0, 1000, 0, 50000}},
      {"many small pieces", {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987}},
      {"one piece", {}},
  };
  for (const Split& split : splits) {
    for (int level = 0; level <= 12; level += 3) {
      SCOPED_TRACE(std::string(split.name) + ", level " + std::to_string(level));
      const std::array<std::uint8_t, 2> header = zlib_header(level);
      Bytes stream(header.begin(), header.end());
      std::size_t at = 0;
      // The Adler-32 of no data is 1, not 0, so this is the value to combine the first piece onto.
      std::uint32_t adler = 1;
      for (std::size_t i = 0; i <= split.sizes.size(); ++i) {
        const std::size_t size = i < split.sizes.size() ? split.sizes[i] : data.size() - at;
        const Bytes part(data.begin() + static_cast<std::ptrdiff_t>(at),
                         data.begin() + static_cast<std::ptrdiff_t>(at + size));
        Bytes piece = deflate(part, level);
        // The last piece keeps its final block, since that must end the joined stream. The earlier
        // ones must give theirs up, or the decompressor would stop after the first piece.
        if (i < split.sizes.size()) {
          const std::size_t compressed = piece.size();
          // make_continuable works in place and may lengthen the piece, so it needs kContinueBytes
          // of room behind the compressed bytes. The length it returns replaces the old one.
          piece.resize(compressed + kContinueBytes);
          const std::optional<std::size_t> continued = make_continuable(piece, compressed);
          ASSERT_TRUE(continued.has_value());
          ASSERT_LE(*continued, compressed + kContinueBytes);
          piece.resize(*continued);
        }
        stream.insert(stream.end(), piece.begin(), piece.end());
        // The combination needs the uncompressed size of the part being added, not the size of its
        // compressed piece.
        adler = adler32_combine(adler, libdeflate_adler32(1, part.data(), part.size()), size);
        at += size;
      }
      // Zlib stores the checksum with its most significant byte first. The decompressor verifies
      // it, so the inflate below tests adler32_combine as well.
      for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<std::uint8_t>(adler >> shift));
      const std::optional<Bytes> inflated = inflate(stream, data.size(), true);
      ASSERT_TRUE(inflated.has_value());
      EXPECT_TRUE(*inflated == data);
    }
  }
}

TEST(MakeContinuable, RefusesBytesThatAreNoStream) {
  // The first byte holds a final block of the reserved type 3. Just 3 bytes count as compressed;
  // the other 5 are room, so the refusal comes from the content.
  Bytes bytes = {0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_FALSE(make_continuable(bytes, 3).has_value());
}

// Stored blocks have a 16-bit length, so 65535 bytes fit in one block and 65536 need a second;
// 200000 take at least four.
TEST(PutStored, WritesBlocksThatContinue) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536}, std::size_t{200000}}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    const Bytes data = sample_data("noise", size);
    // stored_size is an upper limit to allocate by; the number of bytes put_stored returns is the
    // one to keep.
    Bytes stream(stored_size(size));
    const std::size_t written = put_stored(data, stream);
    EXPECT_LE(written, stream.size());
    stream.resize(written);
    // A final empty stored block ends it.
    stream.insert(stream.end(), {0x01, 0x00, 0x00, 0xFF, 0xFF});
    const std::optional<Bytes> inflated = inflate(stream, size, false);
    ASSERT_TRUE(inflated.has_value());
    EXPECT_TRUE(*inflated == data);
  }
}

TEST(Adler32Combine, MatchesOneRunOverTheWhole) {
  const Bytes data = sample_data("noise", 200000);
  const std::uint32_t whole = libdeflate_adler32(1, data.data(), data.size());
  // Adler-32 works modulo 65521, so a combination must reduce the second length. The splits lie at
  // that number, one past it and at its double, as well as at both ends, where one side is empty
  // and its checksum is 1.
  for (const std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{5552}, std::size_t{65521},
                                  std::size_t{65522}, std::size_t{131042}, std::size_t{199999}, std::size_t{200000}}) {
    const std::uint32_t first = libdeflate_adler32(1, data.data(), split);
    const std::uint32_t second = libdeflate_adler32(1, data.data() + split, data.size() - split);
    EXPECT_EQ(adler32_combine(first, second, data.size() - split), whole) << "split at " << split;
  }
  // Sums that reach the modulus from both sides.
  const Bytes ones(100000, 0xFF);
  EXPECT_EQ(
      adler32_combine(libdeflate_adler32(1, ones.data(), 70000), libdeflate_adler32(1, ones.data(), 30000), 30000),
      libdeflate_adler32(1, ones.data(), ones.size()));
}

TEST(ZlibHeader, IsWhatLibdeflateWrites) {
  for (int level = 0; level <= 12; ++level) {
    const std::unique_ptr<libdeflate_compressor, FreeCompressor> c(libdeflate_alloc_compressor(level));
    std::uint8_t out[64];
    // A result of 0 would mean that the output did not fit, and out would then hold nothing to
    // compare with.
    ASSERT_GT(libdeflate_zlib_compress(c.get(), "x", 1, out, sizeof out), 2u);
    const std::array<std::uint8_t, 2> header = zlib_header(level);
    EXPECT_EQ(header[0], out[0]) << "level " << level;
    EXPECT_EQ(header[1], out[1]) << "level " << level;
  }
}

// The whole stream of `data` in stripes, as one buffer.
Bytes striped(StripedDeflate& deflater, const Bytes& data, std::size_t stripe, int level, unsigned threads) {
  StripedStream stream;
  stream.total_bytes = data.size();
  stream.stripe_bytes = stripe;
  stream.level = level;
  stream.threads = threads;
  stream.memory = std::uint64_t{1} << 30;
  Bytes out;
  bool ended = false;
  const StripeStatus status = deflater.compress(
      stream,
      [&](std::uint64_t offset, std::span<std::uint8_t> bytes, unsigned) {
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), bytes.begin());
      },
      [&](std::span<const std::uint8_t> piece, bool last) {
        EXPECT_FALSE(ended) << "a piece after the last";
        ended = last;
        out.insert(out.end(), piece.begin(), piece.end());
        return true;
      });
  EXPECT_EQ(status, StripeStatus::done);
  EXPECT_TRUE(ended) << "no piece was the last";
  return out;
}

// The one-thread stream is first proved right by inflating it, then serves as the reference for 4
// and 16 threads. The same deflater runs them all, so nothing left from an earlier size or level
// may show. Stripes of 33333 leave a fourth stripe of one byte, and the last two sizes give a
// single stripe.
TEST(StripedDeflate, GivesTheSameStreamOnAnyNumberOfThreads) {
  const Bytes data = sample_data("mixed", 100000);
  StripedDeflate deflater;
  for (const std::size_t stripe : {std::size_t{1000}, std::size_t{33333}, std::size_t{100000}, std::size_t{1} << 20}) {
    for (const int level : {0, 1, 6, 12}) {
      SCOPED_TRACE("stripe " + std::to_string(stripe) + ", level " + std::to_string(level));
      const Bytes one = striped(deflater, data, stripe, level, 1);
      const std::optional<Bytes> inflated = inflate(one, data.size(), true);
      ASSERT_TRUE(inflated.has_value());
      EXPECT_TRUE(*inflated == data);
      EXPECT_TRUE(striped(deflater, data, stripe, level, 4) == one);
      EXPECT_TRUE(striped(deflater, data, stripe, level, 16) == one);
    }
  }
  // Nothing at all is one empty stripe.
  const Bytes empty = striped(deflater, {}, 1000, 6, 4);
  EXPECT_TRUE(inflate(empty, 0, true).has_value());
}

// The estimate ranks fillings as deflate does where deflate's sizes are far
// apart, and reads nothing outside short or empty data.
TEST(DeflateEstimate, RanksAsDeflateDoes) {
  DeflateEstimate estimate;
  const char* const kinds[] = {"zeros", "words", "mixed", "noise"};
  for (const std::size_t size : {std::size_t{5000}, std::size_t{40000}}) {
    std::vector<std::pair<std::size_t, std::uint64_t>> sizes;
    for (const char* kind : kinds) {
      const Bytes data = sample_data(kind, size);
      sizes.emplace_back(deflate(data, 1).size(), estimate.bits(data));
    }
    for (std::size_t i = 1; i < sizes.size(); ++i) {
      SCOPED_TRACE(std::string(kinds[i - 1]) + " against " + kinds[i] + ", " + std::to_string(size) + " bytes");
      ASSERT_LT(sizes[i - 1].first, sizes[i].first);
      EXPECT_LT(sizes[i - 1].second, sizes[i].second);
    }
    // Noise costs about its eight bits a byte (and its code tables).
    EXPECT_NEAR(static_cast<double>(sizes.back().second) / (8.0 * size), 1.0, 0.1);
  }
  for (const std::size_t size : {0, 1, 3, 4, 7}) {
    const Bytes tiny = sample_data("noise", size);
    EXPECT_LE(estimate.bits(tiny), 8 * size + 4 * 256 * 4) << size << " bytes";
  }
}

// Variants compared by estimate: each stripe gets the one that compresses
// far better (which of the two it is differs from stripe to stripe), whole
// or sampled, and the stream is the same on any number of threads.
TEST(StripedDeflate, EstimatedVariantsTakeTheSmallerFilling) {
  const std::size_t total = 60000, stripe = 7000;
  const Bytes noise = sample_data("noise", total);
  for (const std::size_t sample : {std::size_t{0}, std::size_t{2000}}) {
    Bytes first;
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE("sample " + std::to_string(sample) + ", " + std::to_string(threads) + " threads");
      StripedDeflate deflater;
      StripedStream stream;
      stream.total_bytes = total;
      stream.stripe_bytes = stripe;
      stream.level = 6;
      stream.threads = threads;
      stream.memory = std::uint64_t{1} << 30;
      stream.variants = 2;
      stream.estimate = true;
      stream.trial_sample = sample;
      stream.fill_unit = 100;
      Bytes out;
      const StripeStatus status = deflater.compress(
          stream,
          [&](std::uint64_t offset, std::span<std::uint8_t> bytes, unsigned variant) {
            // Variant 0 is the run of words in even stripes, variant 1 in odd ones.
            const bool words = (offset / stripe) % 2 == variant;
            for (std::size_t i = 0; i < bytes.size(); ++i)
              bytes[i] = words ? static_cast<std::uint8_t>('a' + (offset + i) % 5) : noise[offset + i];
          },
          [&](std::span<const std::uint8_t> piece, bool) {
            out.insert(out.end(), piece.begin(), piece.end());
            return true;
          });
      ASSERT_EQ(status, StripeStatus::done);
      const std::optional<Bytes> inflated = inflate(out, total, true);
      ASSERT_TRUE(inflated.has_value());
      for (std::size_t i = 0; i < total; ++i) {
        ASSERT_EQ((*inflated)[i], 'a' + i % 5) << "byte " << i;
      }
      if (threads == 1) first = out;
      EXPECT_TRUE(out == first);
    }
  }
}

TEST(StripedDeflate, StopsWhenAPieceIsRefused) {
  const Bytes data = sample_data("noise", 50000);
  StripedDeflate deflater;
  for (const unsigned threads : {1u, 8u}) {
    for (const int refused : {0, 1, 5, 50}) {  // the header, the first stripe, a middle one, the last with the trailer
      SCOPED_TRACE(std::to_string(threads) + " threads, piece " + std::to_string(refused) + " refused");
      StripedStream stream;
      stream.total_bytes = data.size();
      stream.stripe_bytes = 1000;
      stream.threads = threads;
      stream.memory = std::uint64_t{1} << 30;
      std::atomic<int> pieces{0};
      const StripeStatus status = deflater.compress(
          stream,
          [&](std::uint64_t, std::span<std::uint8_t> bytes, unsigned) { std::memset(bytes.data(), 1, bytes.size()); },
          [&](std::span<const std::uint8_t>, bool) { return pieces++ != refused; });
      EXPECT_EQ(status, StripeStatus::stopped);
      EXPECT_EQ(pieces.load(), refused + 1);
    }
  }
}

// Counts what libdeflate allocates, to hold the estimate to it.
std::size_t g_allocated = 0;
// Adds up requests and never subtracts what is freed, so the total is at least as large as the
// peak. The counter has no lock and suits allocation on one thread.
void* counting_malloc(std::size_t size) {
  g_allocated += size;
  return std::malloc(size);
}

TEST(CompressorMemory, CoversWhatLibdeflateAllocates) {
  libdeflate_set_memory_allocator(counting_malloc, std::free);
  for (int level = 0; level <= 12; ++level) {
    // Starts again for each level, since the estimate is for one compressor.
    g_allocated = 0;
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    ASSERT_NE(c, nullptr);
    EXPECT_LE(g_allocated, compressor_memory(level)) << "level " << level;
    libdeflate_free_compressor(c);
  }
  // The allocator is a setting of the whole process, so later tests would go on counting without
  // this.
  libdeflate_set_memory_allocator(std::malloc, std::free);
}

TEST(StripeWorkers, StayWithinThreadsStripesAndMemory) {
  StripedStream stream;
  // 4096 rows of 4097 bytes in stripes of 255 rows make 16 full stripes and one of 16 rows. That
  // is the 17 below, well under the 64 threads offered.
  stream.total_bytes = 4097ull * 4096;
  stream.stripe_bytes = 4097 * 255;
  stream.threads = 64;
  for (const int level : {1, 6, 9, 10, 12}) {
    stream.level = level;
    for (const std::uint64_t memory :
         {std::uint64_t{0}, std::uint64_t{20} << 20, std::uint64_t{36} << 20, std::uint64_t{1} << 40}) {
      stream.memory = memory;
      const unsigned workers = stripe_workers(stream);
      EXPECT_GE(workers, 1u);
      EXPECT_LE(workers, 17u);  // stripes
      const std::uint64_t each = compressor_memory(level) + 2 * stream.stripe_bytes;  // the data and an output
      // One worker must run even with a memory limit of 0, so the limit binds only from the second
      // worker on.
      if (workers > 1) {
        EXPECT_LE(workers * each, memory) << "level " << level << ", memory " << memory;
      }
    }
  }
  stream.memory = std::uint64_t{1} << 40;
  stream.level = 6;
  // With ample memory and 17 stripes the thread count is the smallest limit. Cutting the data to
  // 100 bytes then leaves one stripe, and so one worker.
  stream.threads = 3;
  EXPECT_EQ(stripe_workers(stream), 3u);
  stream.total_bytes = 100;
  EXPECT_EQ(stripe_workers(stream), 1u);
}

}  // namespace
}  // namespace dorvask
