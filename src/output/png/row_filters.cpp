#include "output/png/row_filters.hpp"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The 32-byte loops are compiled for AVX2 function by function, so the rest
// of the program runs on any x86-64 processor. Not on Windows: GCC cannot
// keep 32-byte values it spills to the stack aligned under that system's
// calling convention.
#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define DORVASK_AVX2_FILTERS 1
#include <immintrin.h>
#define DORVASK_AVX2 __attribute__((target("avx2")))
#endif

#include "core/png_format.hpp"
#include "platform/system.hpp"

namespace dorvask {

namespace {

using png::kFilterAverage;
using png::kFilterNone;
using png::kFilterPaeth;
using png::kFilterSub;
using png::kFilterTypes;
using png::kFilterUp;
using png::paeth_predictor;

using Sums = std::array<std::uint32_t, kFilterTypes>;  // by filter type

// A filtered byte's magnitude, the byte read as signed.
inline std::uint32_t magnitude(int difference) {
  const auto byte = static_cast<std::uint8_t>(difference);
  return byte < 0x80 ? byte : 0x100u - byte;
}

inline int predicted(std::uint8_t type, int a, int b, int c) {
  return type == kFilterSub ? a : type == kFilterAverage ? (a + b) / 2 : paeth_predictor(a, b, c);
}

// Sub, average or Paeth of bytes [x, count), x at least 1.
void filter_plain(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above, std::size_t x,
                  std::size_t count, std::uint8_t* out) {
  for (; x < count; ++x)
    out[x] = static_cast<std::uint8_t>(row[x] - predicted(type, row[x - 1], above[x], above[x - 1]));
}

void add_sums_plain(const std::uint8_t* row, const std::uint8_t* above, std::size_t x, std::size_t count, Sums& sums) {
  std::uint32_t none = 0, sub = 0, up = 0, average = 0, paeth_sum = 0;
  for (; x < count; ++x) {
    const int v = row[x], a = row[x - 1], b = above[x], c = above[x - 1];
    none += magnitude(v);
    sub += magnitude(v - a);
    up += magnitude(v - b);
    average += magnitude(v - (a + b) / 2);
    paeth_sum += magnitude(v - paeth_predictor(a, b, c));
  }
  sums[kFilterNone] += none;
  sums[kFilterSub] += sub;
  sums[kFilterUp] += up;
  sums[kFilterAverage] += average;
  sums[kFilterPaeth] += paeth_sum;
}

#if defined(__SSE2__)
inline __m128i load128(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store128(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Sixteen Paeth predictions at once, as paeth_predictor() makes them.
inline __m128i paeth16(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  const auto half = [&](__m128i a16, __m128i b16, __m128i c16, __m128i& a_wins, __m128i& b_wins) {
    const __m128i bc = _mm_sub_epi16(b16, c16), ac = _mm_sub_epi16(a16, c16);
    const auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
    a_wins = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)), _mm_set1_epi16(-1));
    b_wins = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
  };
  __m128i a_lo, b_lo, a_hi, b_hi;
  half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero), a_lo, b_lo);
  half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero), a_hi, b_hi);
  const __m128i take_a = _mm_packs_epi16(a_lo, a_hi);
  const __m128i take_b = _mm_andnot_si128(take_a, _mm_packs_epi16(b_lo, b_hi));
  const __m128i take_c = _mm_andnot_si128(_mm_or_si128(take_a, take_b), _mm_set1_epi8(-1));
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(take_a, a), _mm_and_si128(take_b, b)), _mm_and_si128(take_c, c));
}

// The floor of (a + b) / 2, bytewise (the average filter's prediction).
inline __m128i floor_average16(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// The bytes' magnitudes, each read as signed, summed into the two 64-bit
// halves of `sum`.
inline __m128i add_magnitudes16(__m128i sum, __m128i bytes) {
  const __m128i magnitudes = _mm_min_epu8(bytes, _mm_sub_epi8(_mm_setzero_si128(), bytes));
  return _mm_add_epi64(sum, _mm_sad_epu8(magnitudes, _mm_setzero_si128()));
}

inline std::uint32_t total16(__m128i sum) {
  std::uint64_t halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sum);
  return static_cast<std::uint32_t>(halves[0] + halves[1]);
}

// The bytes from x on that one more step of sixteen ending at the row's
// end covers (the last `left` of its lanes): all ones there, zeros in the
// lanes before x, already done.
inline __m128i tail_mask(std::size_t left) {
  static constexpr std::array<std::uint8_t, 32> kHalves = {
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return load128(kHalves.data() + left);
}

// Sixteen bytes a step from x on; a row of more than sixteen bytes ends
// with a step that ends at its end, over bytes already done (which come out
// the same). Returns where it stopped.
std::size_t filter_sse2(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above, std::size_t x,
                        std::size_t count, std::uint8_t* out) {
  const auto step = [&](std::size_t at) {
    const __m128i v = load128(row + at), a = load128(row + at - 1), b = load128(above + at);
    const __m128i prediction = type == kFilterSub       ? a
                               : type == kFilterAverage ? floor_average16(a, b)
                                                        : paeth16(a, b, load128(above + at - 1));
    store128(out + at, _mm_sub_epi8(v, prediction));
  };
  for (; x + 16 <= count; x += 16) step(x);
  if (x < count && count > 16) {
    step(count - 16);
    x = count;
  }
  return x;
}

// The same steps; the last one's lanes already counted are masked to zero,
// whose magnitude is zero.
std::size_t add_sums_sse2(const std::uint8_t* row, const std::uint8_t* above, std::size_t x, std::size_t count,
                          Sums& sums) {
  __m128i n = _mm_setzero_si128(), s = n, u = n, av = n, p = n;
  const auto step = [&](std::size_t at, __m128i keep) {
    const __m128i v = load128(row + at), a = load128(row + at - 1), b = load128(above + at);
    n = add_magnitudes16(n, _mm_and_si128(v, keep));
    s = add_magnitudes16(s, _mm_and_si128(_mm_sub_epi8(v, a), keep));
    u = add_magnitudes16(u, _mm_and_si128(_mm_sub_epi8(v, b), keep));
    av = add_magnitudes16(av, _mm_and_si128(_mm_sub_epi8(v, floor_average16(a, b)), keep));
    p = add_magnitudes16(p, _mm_and_si128(_mm_sub_epi8(v, paeth16(a, b, load128(above + at - 1))), keep));
  };
  for (; x + 16 <= count; x += 16) step(x, _mm_set1_epi8(-1));
  if (x < count && count > 16) {
    step(count - 16, tail_mask(count - x));
    x = count;
  }
  sums[kFilterNone] += total16(n);
  sums[kFilterSub] += total16(s);
  sums[kFilterUp] += total16(u);
  sums[kFilterAverage] += total16(av);
  sums[kFilterPaeth] += total16(p);
  return x;
}
#endif

#if defined(DORVASK_AVX2_FILTERS)
DORVASK_AVX2 inline __m256i load256(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Of one half of paeth32's bytes widened to 16 bits: where a wins, and
// where b would win over c.
DORVASK_AVX2 inline void paeth_wins16(__m256i a16, __m256i b16, __m256i c16, __m256i& a_wins, __m256i& b_wins) {
  const __m256i ones = _mm256_set1_epi8(-1);
  const __m256i bc = _mm256_sub_epi16(b16, c16), ac = _mm256_sub_epi16(a16, c16);
  const __m256i pa = _mm256_abs_epi16(bc), pb = _mm256_abs_epi16(ac), pc = _mm256_abs_epi16(_mm256_add_epi16(bc, ac));
  a_wins = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc)), ones);
  b_wins = _mm256_andnot_si256(_mm256_cmpgt_epi16(pb, pc), ones);
}

// paeth16's steps on 32 bytes. Unpacking and packing both work within each
// 16-byte lane, so the bytes come back in their order.
DORVASK_AVX2 inline __m256i paeth32(__m256i a, __m256i b, __m256i c) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i a_lo, b_lo, a_hi, b_hi;
  paeth_wins16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), _mm256_unpacklo_epi8(c, zero), a_lo, b_lo);
  paeth_wins16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), _mm256_unpackhi_epi8(c, zero), a_hi, b_hi);
  const __m256i take_a = _mm256_packs_epi16(a_lo, a_hi);
  const __m256i take_b = _mm256_andnot_si256(take_a, _mm256_packs_epi16(b_lo, b_hi));
  return _mm256_blendv_epi8(_mm256_blendv_epi8(c, b, take_b), a, take_a);
}

DORVASK_AVX2 inline __m256i floor_average32(__m256i a, __m256i b) {
  return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

// Into the four 64-bit quarters of `sum`.
DORVASK_AVX2 inline __m256i add_magnitudes32(__m256i sum, __m256i bytes) {
  const __m256i magnitudes = _mm256_min_epu8(bytes, _mm256_sub_epi8(_mm256_setzero_si256(), bytes));
  return _mm256_add_epi64(sum, _mm256_sad_epu8(magnitudes, _mm256_setzero_si256()));
}

DORVASK_AVX2 inline std::uint32_t total32(__m256i sum) {
  std::uint64_t quarters[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(quarters), sum);
  return static_cast<std::uint32_t>(quarters[0] + quarters[1] + quarters[2] + quarters[3]);
}

DORVASK_AVX2 std::size_t filter_avx2(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above,
                                     std::size_t x, std::size_t count, std::uint8_t* out) {
  for (; x + 32 <= count; x += 32) {
    const __m256i v = load256(row + x), a = load256(row + x - 1), b = load256(above + x);
    const __m256i prediction = type == kFilterSub       ? a
                               : type == kFilterAverage ? floor_average32(a, b)
                                                        : paeth32(a, b, load256(above + x - 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_sub_epi8(v, prediction));
  }
  return x;
}

DORVASK_AVX2 std::size_t add_sums_avx2(const std::uint8_t* row, const std::uint8_t* above, std::size_t x,
                                       std::size_t count, Sums& sums) {
  __m256i n = _mm256_setzero_si256(), s = n, u = n, av = n, p = n;
  for (; x + 32 <= count; x += 32) {
    const __m256i v = load256(row + x), a = load256(row + x - 1), b = load256(above + x);
    n = add_magnitudes32(n, v);
    s = add_magnitudes32(s, _mm256_sub_epi8(v, a));
    u = add_magnitudes32(u, _mm256_sub_epi8(v, b));
    av = add_magnitudes32(av, _mm256_sub_epi8(v, floor_average32(a, b)));
    p = add_magnitudes32(p, _mm256_sub_epi8(v, paeth32(a, b, load256(above + x - 1))));
  }
  sums[kFilterNone] += total32(n);
  sums[kFilterSub] += total32(s);
  sums[kFilterUp] += total32(u);
  sums[kFilterAverage] += total32(av);
  sums[kFilterPaeth] += total32(p);
  return x;
}
#endif

FilterCode best_code() {
  static const FilterCode code = filter_code_available(FilterCode::avx2)   ? FilterCode::avx2
                                 : filter_code_available(FilterCode::sse2) ? FilterCode::sse2
                                                                           : FilterCode::plain;
  return code;
}

}  // namespace

bool filter_code_available(FilterCode code) {
  switch (code) {
    case FilterCode::plain:
      return true;
    case FilterCode::sse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case FilterCode::avx2:
#if defined(DORVASK_AVX2_FILTERS)
      return platform::processor_has_avx2();
#else
      return false;
#endif
  }
  return false;
}

void filter_row_by(FilterCode code, std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above,
                   std::size_t count, std::uint8_t* out) {
  switch (type) {
    case kFilterNone:
      if (count != 0) std::memcpy(out, row, count);
      return;
    case kFilterUp:
      for (std::size_t x = 0; x < count; ++x) out[x] = static_cast<std::uint8_t>(row[x] - above[x]);
      return;
    default:
      break;
  }
  if (count == 0) return;
  // The first byte has nothing to its left.
  out[0] = static_cast<std::uint8_t>(row[0] - (type == kFilterSub       ? 0
                                               : type == kFilterAverage ? above[0] / 2
                                                                        : above[0]));
  std::size_t x = 1;
#if defined(DORVASK_AVX2_FILTERS)
  if (code == FilterCode::avx2) x = filter_avx2(type, row, above, x, count, out);
#endif
#if defined(__SSE2__)
  if (code != FilterCode::plain) x = filter_sse2(type, row, above, x, count, out);
#endif
  filter_plain(type, row, above, x, count, out);
}

std::uint8_t smallest_sum_filter_by(FilterCode code, const std::uint8_t* row, const std::uint8_t* above,
                                    std::size_t count) {
  if (count == 0) return kFilterNone;
  Sums sums{};
  // The first byte has nothing to its left: sub is none, Paeth is up.
  sums[kFilterNone] = sums[kFilterSub] = magnitude(row[0]);
  sums[kFilterUp] = sums[kFilterPaeth] = magnitude(row[0] - above[0]);
  sums[kFilterAverage] = magnitude(row[0] - above[0] / 2);
  std::size_t x = 1;
#if defined(DORVASK_AVX2_FILTERS)
  if (code == FilterCode::avx2) x = add_sums_avx2(row, above, x, count, sums);
#endif
#if defined(__SSE2__)
  if (code != FilterCode::plain) x = add_sums_sse2(row, above, x, count, sums);
#endif
  add_sums_plain(row, above, x, count, sums);
  std::uint8_t best = kFilterNone;
  for (std::uint8_t type = 1; type < kFilterTypes; ++type) {
    if (sums[type] < sums[best]) best = type;
  }
  return best;
}

void filter_row(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above, std::size_t count,
                std::uint8_t* out) {
  filter_row_by(best_code(), type, row, above, count, out);
}

std::uint8_t smallest_sum_filter(const std::uint8_t* row, const std::uint8_t* above, std::size_t count) {
  return smallest_sum_filter_by(best_code(), row, above, count);
}

}  // namespace dorvask
