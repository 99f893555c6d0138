#include "output/png/deflate_join.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "core/byte_buffer.hpp"
#include "core/bytes.hpp"
#include "output/png/deflate_estimate.hpp"
#include "output/png/deflate_walk.hpp"
#include "platform/parallel.hpp"

namespace dorvask {

namespace {

constexpr std::uint32_t kAdlerModulus = 65521;
constexpr std::size_t kMaxStoredBlock = 0xFFFF;
constexpr std::uint8_t kZlibDeflate32K = 0x78;  // method 8, window 2^(7 + 8)
// From level 10 on libdeflate parses near-optimally and keeps the matches
// of a whole block: 8.6 MiB a compressor in libdeflate 1.14; below, under
// 0.7 MiB.
constexpr int kFirstNearOptimalLevel = 10;
constexpr std::size_t kNearOptimalCompressorMemory = std::size_t{9} << 20;
constexpr std::size_t kCompressorMemory = std::size_t{1} << 20;
// What of it a near-optimal compressor touches grows with its input, up to
// the whole: measured (peak resident size, several workers at once) about
// 20 bytes a byte of input, with its match finder's tables.
constexpr std::size_t kNearOptimalBytesPerInput = 20;

struct FreeCompressor {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

std::uint64_t stripe_count(const StripedStream& stream) {
  const std::uint64_t stripe = std::max<std::uint64_t>(stream.stripe_bytes, 1);
  return std::max<std::uint64_t>(1, (stream.total_bytes + stripe - 1) / stripe);
}

std::size_t largest_stripe(const StripedStream& stream) {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(std::max<std::size_t>(stream.stripe_bytes, 1), stream.total_bytes));
}

// The size of stripe k.
std::size_t stripe_size(const StripedStream& stream, std::uint64_t k) {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(stream.stripe_bytes, stream.total_bytes - k * stream.stripe_bytes));
}

// The zlib stream's Adler-32, after its last stripe.
constexpr std::size_t kTrailerBytes = 4;

// The output room one stripe of `size` bytes needs, whether libdeflate or
// the stored fallback writes it, continuable, or last with the trailer.
std::size_t out_room(libdeflate_compressor* compressor, std::size_t size) {
  return std::max(libdeflate_deflate_compress_bound(compressor, size), stored_size(size)) + kContinueBytes +
         kTrailerBytes;
}

}  // namespace

std::optional<std::size_t> make_continuable(std::span<std::uint8_t> bytes, std::size_t size) {
  const std::optional<DeflateShape> shape = walk_deflate(bytes.first(size));
  if (!shape) return std::nullopt;
  bytes[shape->final_block_bit / 8] &= static_cast<std::uint8_t>(~(1u << (shape->final_block_bit % 8)));
  // The stored block's three header bits (not final, type 0) are zero, as
  // is the padding to the byte boundary after them.
  const std::uint64_t end = shape->end_bit;
  const std::size_t partial = static_cast<std::size_t>(end / 8);
  if (end % 8 != 0) bytes[partial] &= static_cast<std::uint8_t>((1u << (end % 8)) - 1);
  const std::size_t aligned = static_cast<std::size_t>((end + 3 + 7) / 8);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(partial + (end % 8 != 0 ? 1 : 0)),
            bytes.begin() + static_cast<std::ptrdiff_t>(aligned), std::uint8_t{0});
  const std::uint8_t empty[4] = {0x00, 0x00, 0xFF, 0xFF};  // LEN 0, NLEN
  std::memcpy(bytes.data() + aligned, empty, sizeof empty);
  return aligned + sizeof empty;
}

std::size_t stored_size(std::size_t data_size) {
  return data_size + kContinueBytes * std::max<std::size_t>(1, (data_size + kMaxStoredBlock - 1) / kMaxStoredBlock);
}

std::size_t put_stored(std::span<const std::uint8_t> data, std::span<std::uint8_t> out) {
  std::size_t at = 0;
  while (!data.empty()) {
    const std::size_t length = std::min(data.size(), kMaxStoredBlock);
    // Not final, type 0, padding; the length and its complement.
    std::uint8_t header[5] = {0x00};
    store_le16(header + 1, static_cast<std::uint16_t>(length));
    store_le16(header + 3, static_cast<std::uint16_t>(~length));
    std::memcpy(out.data() + at, header, sizeof header);
    std::memcpy(out.data() + at + sizeof header, data.data(), length);
    at += sizeof header + length;
    data = data.subspan(length);
  }
  return at;
}

std::uint32_t adler32_combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
  // Appending n bytes adds their sum to the first sum, and to the second
  // sum their own second sum plus n times the first sum before them (less
  // the 1 each sum starts from).
  const std::uint64_t a1 = first & 0xFFFF;
  const std::uint64_t b1 = first >> 16;
  const std::uint64_t a2 = second & 0xFFFF;
  const std::uint64_t b2 = second >> 16;
  const std::uint64_t n = second_size % kAdlerModulus;
  const std::uint64_t a = (a1 + a2 + kAdlerModulus - 1) % kAdlerModulus;
  const std::uint64_t b = (b1 + b2 + n * (a1 + kAdlerModulus - 1)) % kAdlerModulus;
  return static_cast<std::uint32_t>(b << 16 | a);
}

std::array<std::uint8_t, 2> zlib_header(int level) {
  const unsigned level_class = level < 2 ? 0 : level < 6 ? 1 : level < 8 ? 2 : 3;
  unsigned flags = level_class << 6;
  flags += 31 - (kZlibDeflate32K * 256u + flags) % 31;
  return {kZlibDeflate32K, static_cast<std::uint8_t>(flags)};
}

std::size_t compressor_memory(int level, std::size_t input) {
  if (level < kFirstNearOptimalLevel) return kCompressorMemory;
  if (input >= kNearOptimalCompressorMemory / kNearOptimalBytesPerInput) return kNearOptimalCompressorMemory;
  return std::min(kNearOptimalCompressorMemory, kCompressorMemory + kNearOptimalBytesPerInput * input);
}

namespace {

// How many workers compress at once, and how many output buffers each has.
// With two, a worker goes on with another stripe while the one it finished
// waits for those before it; with one, it waits for its turn. Two are kept
// where the memory leaves every worker possible with them, and otherwise
// where one would give no more workers.
struct WorkerPlan {
  unsigned workers;
  std::size_t outputs;
};
constexpr std::size_t kMaxOutputsPerWorker = 2;
// A sampled trial compares the variants on this many pieces of a stripe.
constexpr std::size_t kSamplePieces = 8;

WorkerPlan plan_workers(const StripedStream& stream) {
  const std::size_t stripe = largest_stripe(stream);
  const std::uint64_t most = std::max<std::uint64_t>(1, std::min<std::uint64_t>(stream.threads, stripe_count(stream)));
  // A worker trying several variants keeps the best so far beside the one
  // being made.
  const std::size_t trial = stream.variants > 1 ? 1 : 0;
  const std::size_t trial_compressor =
      stream.variants > 1 && stream.trial_level ? compressor_memory(*stream.trial_level, stripe) : 0;
  const auto fitting = [&](std::size_t outputs) {
    const std::uint64_t each = compressor_memory(stream.level, stripe) + trial_compressor + stripe +
                               (outputs + trial) * out_room(nullptr, stripe);
    return static_cast<unsigned>(std::clamp<std::uint64_t>(stream.memory / each, 1, most));
  };
  // A single stripe has nothing to go on with.
  if (stripe_count(stream) == 1) return {1, 1};
  const unsigned with_two = fitting(kMaxOutputsPerWorker);
  const unsigned with_one = fitting(1);
  if (with_two == most || with_one == with_two) return {with_two, kMaxOutputsPerWorker};
  return {with_one, 1};
}

}  // namespace

unsigned stripe_workers(const StripedStream& stream) { return plan_workers(stream).workers; }

struct StripedDeflate::Worker {
  int level = -1;
  std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor;
  ByteBuffer data;
  std::array<ByteBuffer, kMaxOutputsPerWorker> outs;  // the first `outputs` in use
  ByteBuffer trial;                                   // a variant being tried, when there are several
  int trial_level = -1;
  std::unique_ptr<libdeflate_compressor, FreeCompressor> trial_compressor;  // when trials have a level of their own
  ByteBuffer sample;                                                        // the pieces trials compare on
  DeflateEstimate estimate;                                                 // when trials are estimated

  // Ready for stripes of up to `stripe` bytes at `new_level`, with
  // `outputs` output buffers and room for trials of `variants` at
  // `new_trial_level` (-1: at `new_level`); variants that are `estimated`
  // need no room for their compressed bytes.
  bool prepare(int new_level, std::size_t stripe, std::size_t outputs, unsigned variants, int new_trial_level,
               std::size_t sample_bytes, bool estimated) {
    if (!compressor || level != new_level) {
      compressor.reset(libdeflate_alloc_compressor(new_level));
      if (!compressor) return false;
      level = new_level;
    }
    if (variants > 1 && new_trial_level >= 0) {
      if (!trial_compressor || trial_level != new_trial_level) {
        trial_compressor.reset(libdeflate_alloc_compressor(new_trial_level));
        if (!trial_compressor) return false;
        trial_level = new_trial_level;
      }
    } else {
      trial_compressor.reset();
      trial_level = -1;
    }
    data.resize(stripe);
    for (std::size_t i = 0; i < outs.size(); ++i) {
      if (i < outputs) {
        outs[i].resize(out_room(compressor.get(), stripe));
      } else {
        ByteBuffer().swap(outs[i]);
      }
    }
    if (variants > 1 && sample_bytes != 0 && stripe > sample_bytes) {
      sample.resize(sample_bytes);
    } else {
      ByteBuffer().swap(sample);
    }
    if (variants > 1 && !estimated) {
      trial.resize(std::max(out_room(compressor.get(), stripe),
                            trial_compressor ? out_room(trial_compressor.get(), stripe) : 0));
    } else {
      ByteBuffer().swap(trial);
    }
    return true;
  }
};

// A compressed stripe waiting for its turn.
struct Piece {
  ByteBuffer* out = nullptr;  // null until the stripe is compressed
  std::size_t size = 0;
};

struct StripedDeflate::Shared {
  Shared(const StripedStream& stream_, const FillVariant& fill_, const TakePiece& take_)
      : stream(stream_), fill(fill_), take(take_), stripes(stripe_count(stream_)) {}

  const StripedStream& stream;
  const FillVariant& fill;
  const TakePiece& take;
  const std::uint64_t stripes;
  std::vector<std::uint32_t> adlers;  // of each stripe's data
  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable freed;   // an output buffer became free, or the stream stopped
  std::vector<ByteBuffer*> spare;  // output buffers free to use
  std::vector<Piece> pieces;       // by stripe
  std::uint64_t taken = 0;         // stripes handed to `take` so far, or passed over after a stop
  StripeStatus status = StripeStatus::done;

  void fail(StripeStatus why) {
    if (status == StripeStatus::done) status = why;
    stop.store(true);
  }

  // The Adler-32 of the whole data, once every stripe's is in.
  std::uint32_t adler() const {
    std::uint32_t whole = adlers[0];
    for (std::uint64_t k = 1; k < stripes; ++k) whole = adler32_combine(whole, adlers[k], stripe_size(stream, k));
    return whole;
  }

  // Hands every compressed stripe whose turn it is to `take`, in order,
  // and frees its buffer; the last one with the trailer behind it. Called
  // with the mutex held.
  void take_ready() {
    while (taken < stripes && pieces[taken].out != nullptr) {
      Piece& piece = pieces[taken];
      if (!stop.load()) {
        const bool last = taken + 1 == stripes;
        std::size_t size = piece.size;
        if (last) {
          store_be32(piece.out->data() + size, adler());
          size += kTrailerBytes;
        }
        try {
          if (!take(std::span<const std::uint8_t>(piece.out->data(), size), last)) fail(StripeStatus::stopped);
        } catch (const std::bad_alloc&) {
          fail(StripeStatus::out_of_memory);
        }
      }
      spare.push_back(piece.out);
      ++taken;
    }
  }
};

StripedDeflate::StripedDeflate() = default;
StripedDeflate::~StripedDeflate() = default;

// Fills what variant `v` of stripe k is compared on: the whole stripe in
// `data`, or (sampled) the pieces of it copied into the worker's sample.
std::span<const std::uint8_t> StripedDeflate::fill_sample(Worker& worker, Shared& shared, std::uint64_t k,
                                                          std::span<std::uint8_t> data, unsigned v, bool sampled) {
  const StripedStream& stream = shared.stream;
  if (!sampled) {
    shared.fill(k * stream.stripe_bytes, data, v);
    return data;
  }
  const std::size_t size = data.size();
  const std::size_t unit = stream.fill_unit;
  const std::size_t piece = stream.trial_sample / kSamplePieces;
  for (std::size_t i = 0; i < kSamplePieces; ++i) {
    const std::size_t at = i * (size / kSamplePieces);
    if (unit != 0) {
      // The piece's units are filled where the whole stripe's fill would
      // put them, with the same bytes.
      const std::size_t from = at / unit * unit;
      const std::size_t to = std::min(size, (at + piece + unit - 1) / unit * unit);
      shared.fill(k * stream.stripe_bytes + from, data.subspan(from, to - from), v);
    } else if (i == 0) {
      shared.fill(k * stream.stripe_bytes, data, v);
    }
    std::memcpy(worker.sample.data() + i * piece, data.data() + at, piece);
  }
  return {worker.sample.data(), piece * kSamplePieces};
}

// Fills stripe k and compresses it into `out`, continuable unless it is
// the last. Returns the compressed size.
std::size_t StripedDeflate::compress_stripe(Worker& worker, Shared& shared, std::uint64_t k, ByteBuffer& out) {
  const StripedStream& stream = shared.stream;
  const std::size_t size = stripe_size(stream, k);
  const std::span<std::uint8_t> data(worker.data.data(), size);
  const bool last = k + 1 == shared.stripes;
  const unsigned variants = std::max(1u, stream.variants);
  libdeflate_compressor* const trying =
      worker.trial_compressor && variants > 1 ? worker.trial_compressor.get() : worker.compressor.get();
  const bool sampled = variants > 1 && stream.trial_sample != 0 && size > stream.trial_sample;
  std::size_t length = 0;
  unsigned best = 0;
  if (variants > 1 && stream.estimate) {
    std::uint64_t smallest = 0;
    for (unsigned v = 0; v < variants; ++v) {
      const std::uint64_t bits = worker.estimate.bits(fill_sample(worker, shared, k, data, v, sampled));
      if (v == 0 || bits < smallest) {
        smallest = bits;
        best = v;
      }
    }
    if (sampled || best + 1 != variants) shared.fill(k * stream.stripe_bytes, data, best);
    length = libdeflate_deflate_compress(worker.compressor.get(), data.data(), size, out.data(),
                                         out.size() - kContinueBytes);
    shared.adlers[k] = libdeflate_adler32(1, data.data(), size);
  } else if (variants > 1 && (sampled || trying != worker.compressor.get())) {
    // Compared apart from the stripe's own compression: on a sample, or at
    // a level of their own.
    std::size_t smallest = 0;
    for (unsigned v = 0; v < variants; ++v) {
      const std::span<const std::uint8_t> tried = fill_sample(worker, shared, k, data, v, sampled);
      const std::size_t room = smallest == 0 ? worker.trial.size() : smallest - 1;
      const std::size_t made =
          libdeflate_deflate_compress(trying, tried.data(), tried.size(), worker.trial.data(), room);
      if (made != 0 && (smallest == 0 || made < smallest)) {
        smallest = made;
        best = v;
      }
    }
    if (sampled || best + 1 != variants) shared.fill(k * stream.stripe_bytes, data, best);
    length = libdeflate_deflate_compress(worker.compressor.get(), data.data(), size, out.data(),
                                         out.size() - kContinueBytes);
    shared.adlers[k] = libdeflate_adler32(1, data.data(), size);
  } else {
    // Each variant's checksum is taken while its bytes are there, so that
    // the one kept need not be filled again.
    std::uint32_t adler = 0;
    for (unsigned v = 0; v < variants; ++v) {
      shared.fill(k * stream.stripe_bytes, data, v);
      ByteBuffer& to = v == 0 ? out : worker.trial;
      // A trial only counts when it is smaller than the best so far, so
      // that is all the room it gets.
      const std::size_t room = v == 0        ? out.size() - kContinueBytes
                               : length == 0 ? to.size() - kContinueBytes
                                             : length - 1;
      const std::size_t made = libdeflate_deflate_compress(trying, data.data(), size, to.data(), room);
      if (v != 0 && made != 0 && (length == 0 || made < length)) {
        std::swap(out, worker.trial);
        best = v;
        length = made;
        adler = libdeflate_adler32(1, data.data(), size);
      } else if (v == 0) {
        length = made;
        adler = libdeflate_adler32(1, data.data(), size);
      }
    }
    shared.adlers[k] = adler;
  }
  if (length != 0 && !last) length = make_continuable(out, length).value_or(0);
  if (length == 0) {
    if (best + 1 != variants) shared.fill(k * stream.stripe_bytes, data, best);
    // Never expected; stored blocks keep the stream whole should libdeflate
    // and the walk ever disagree.
    length = put_stored(data, out);
    if (last) {
      const std::uint8_t final_empty[kContinueBytes] = {0x01, 0x00, 0x00, 0xFF, 0xFF};
      std::memcpy(out.data() + length, final_empty, sizeof final_empty);
      length += sizeof final_empty;
    }
  }
  return length;
}

void StripedDeflate::run(Worker& worker, Shared& shared) {
  while (true) {
    ByteBuffer* out = nullptr;
    {
      std::unique_lock lock(shared.mutex);
      shared.freed.wait(lock, [&] { return !shared.spare.empty() || shared.stop.load(); });
      if (shared.stop.load()) return;
      out = shared.spare.back();
      shared.spare.pop_back();
    }
    // Stripes are claimed in order, each by a worker that holds a buffer,
    // so the next stripe to take is always being compressed by someone.
    const std::uint64_t k = shared.next.fetch_add(1);
    if (k >= shared.stripes) {
      const std::lock_guard lock(shared.mutex);
      shared.spare.push_back(out);
      shared.freed.notify_all();
      return;
    }
    std::size_t size = 0;
    bool compressed = false;
    try {
      size = compress_stripe(worker, shared, k, *out);
      compressed = true;
    } catch (const std::bad_alloc&) {
    }
    const std::lock_guard lock(shared.mutex);
    if (!compressed) shared.fail(StripeStatus::out_of_memory);
    shared.pieces[k] = {out, size};
    shared.take_ready();
    shared.freed.notify_all();
  }
}

StripeStatus StripedDeflate::compress(const StripedStream& asked, const FillVariant& fill, const TakePiece& take) {
  StripedStream stream = asked;
  stream.stripe_bytes = std::max<std::size_t>(stream.stripe_bytes, 1);
  Shared shared(stream, fill, take);
  const WorkerPlan plan = plan_workers(stream);
  const std::size_t stripe = largest_stripe(stream);
  unsigned workers = 0;
  try {
    shared.adlers.resize(shared.stripes);
    shared.pieces.resize(shared.stripes);
    shared.spare.reserve(std::size_t{plan.workers} * plan.outputs);
    if (workers_.size() < plan.workers) workers_.resize(plan.workers);
    for (; workers < plan.workers; ++workers) {
      if (!workers_[workers]) workers_[workers] = std::make_unique<Worker>();
      if (!workers_[workers]->prepare(stream.level, stripe, plan.outputs, stream.variants,
                                      stream.trial_level.value_or(-1), stream.trial_sample, stream.estimate)) {
        break;
      }
      for (std::size_t i = 0; i < plan.outputs; ++i) {
        shared.spare.push_back(&workers_[workers]->outs[i]);
      }
    }
  } catch (const std::bad_alloc&) {
    // As many workers as there was memory for.
  }
  if (workers == 0 || shared.pieces.size() != shared.stripes) return StripeStatus::out_of_memory;

  const std::array<std::uint8_t, 2> header = zlib_header(stream.level);
  if (!take(header, false)) return StripeStatus::stopped;

  // Fewer threads than asked for: the ones there are take every stripe.
  platform::parallel_for(workers, [&](std::size_t i) { run(*workers_[i], shared); });
  return shared.status;
}

}  // namespace dorvask
