// One zlib stream made of stripes compressed independently, several at once.
//
// libdeflate compresses whole buffers and has no flush: each stripe comes
// out as a complete deflate stream whose last block is marked final. Every
// stripe but the last is made continuable by walking its blocks, clearing
// the final block's BFINAL bit and appending an empty stored block, which
// ends it on a byte boundary where the next stripe's first block can start.
// The Adler-32 of the whole is combined from the stripes' own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/byte_buffer.hpp"

namespace dorvask {

// The bytes make_continuable() may add: the empty stored block's header
// byte, LEN and NLEN.
inline constexpr std::size_t kContinueBytes = 5;

// Turns the complete raw deflate stream in `bytes` (its first `size`
// bytes) into one that a further stream can follow: the final block's
// BFINAL bit cleared, then an empty non-final stored block. `bytes` must
// extend kContinueBytes past `size`. Returns the new size, or nullopt when
// the first `size` bytes are no complete deflate stream.
std::optional<std::size_t> make_continuable(std::span<std::uint8_t> bytes, std::size_t size);

// `data` as non-final stored blocks, starting on a byte boundary, into
// `out` (at least stored_size(data.size()) bytes). Returns the size.
std::size_t put_stored(std::span<const std::uint8_t> data, std::span<std::uint8_t> out);
std::size_t stored_size(std::size_t data_size);

// The Adler-32 of two byte strings one after the other, from each one's
// Adler-32 and the second one's length.
std::uint32_t adler32_combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_size);

// The two bytes that open a zlib stream: deflate with a 32 KiB window, the
// level's class as libdeflate reports it, no dictionary.
std::array<std::uint8_t, 2> zlib_header(int level);

// An upper bound on what one libdeflate compressor at `level` holds, and
// touches when it compresses buffers of up to `input` bytes at a time.
std::size_t compressor_memory(int level, std::size_t input = SIZE_MAX);

struct StripedStream {
  std::uint64_t total_bytes = 0;  // of the data
  std::size_t stripe_bytes = 0;   // of each stripe but the last, at least 1
  int level = 6;                  // libdeflate's, 0 to 12
  unsigned threads = 1;           // stripes compressed at once, at most
  std::uint64_t memory = 0;       // for the compressors and the stripes' buffers; one stripe at a time fits always
  // Ways of filling each stripe: with more than one, every one is filled
  // and compressed in turn and the smallest result kept (the first of
  // equals), so the choice too is the same on any number of threads.
  unsigned variants = 1;
  // The level the variants are compared at, when it is not `level`: the
  // smallest there is then compressed again at `level`.
  std::optional<int> trial_level;
  // When not 0, a stripe longer than this is compared on this many of its
  // bytes only, in pieces spread evenly over it; the one chosen is then
  // compressed whole.
  std::size_t trial_sample = 0;
  // When not 0, every stripe is whole units of this many bytes (a frame's
  // rows) and the data may be filled from the start of any unit: a sampled
  // comparison then fills only the units its pieces lie in.
  std::size_t fill_unit = 0;
  // Variants compared by a quick estimate of their compressed size
  // (output/png/deflate_estimate.hpp) in place of compressing each one.
  bool estimate = false;
};

// Writes the data's bytes from `offset` on into `bytes`, filled the way
// `variant` (below StripedStream::variants) fills them. Called on several
// threads at once, for different stripes.
using FillVariant = std::function<void(std::uint64_t offset, std::span<std::uint8_t> bytes, unsigned variant)>;
// Takes the next piece of the zlib stream: pieces come in order, one call
// at a time, `last` true for the last, which ends with the Adler-32 (so a
// writer that knows it has the rest of the stream in hand may pass it on
// without a copy). Returning false stops the stream.
using TakePiece = std::function<bool(std::span<const std::uint8_t> piece, bool last)>;

enum class StripeStatus : std::uint8_t { done, out_of_memory, stopped };

// How many stripes of `stream` are compressed at once.
unsigned stripe_workers(const StripedStream& stream);

// Keeps each worker's compressor and buffers from one stream to the next.
class StripedDeflate {
 public:
  StripedDeflate();
  ~StripedDeflate();
  StripedDeflate(const StripedDeflate&) = delete;
  StripedDeflate& operator=(const StripedDeflate&) = delete;

  // The whole zlib stream of the data, header to Adler-32, through `take`.
  // The bytes depend on the data, the level and the stripe size only, not
  // on the number of threads.
  StripeStatus compress(const StripedStream& stream, const FillVariant& fill, const TakePiece& take);

 private:
  struct Worker;
  struct Shared;
  static void run(Worker& worker, Shared& shared);
  static std::size_t compress_stripe(Worker& worker, Shared& shared, std::uint64_t k, ByteBuffer& out);
  static std::span<const std::uint8_t> fill_sample(Worker& worker, Shared& shared, std::uint64_t k,
                                                   std::span<std::uint8_t> data, unsigned v, bool sampled);

  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace dorvask
