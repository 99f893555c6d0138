#include "input/png_unfilter.hpp"

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/png_format.hpp"

namespace dorvask {

namespace {

using png::kFilterAverage;
using png::kFilterNone;
using png::kFilterPaeth;
using png::kFilterSub;
using png::kFilterUp;

using png::paeth_predictor;

// What a byte of a row of `filter` adds to its filtered value, from the
// bytes to its left (a), above (b) and above-left (c).
inline unsigned predicted(std::uint8_t filter, unsigned a, unsigned b, unsigned c) {
  switch (filter) {
    case kFilterSub:
      return a;
    case kFilterUp:
      return b;
    case kFilterAverage:
      return (a + b) >> 1;
    case kFilterPaeth:
      return static_cast<unsigned>(paeth_predictor(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c)));
    default:
      return 0;
  }
}

// One row, `prior` the row above as undone already (zeros above the first).
void unfilter_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t n, unsigned bpp) {
  switch (filter) {
    case kFilterSub:
      for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
      break;
    case kFilterUp:
      for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
      break;
    case kFilterAverage:
      for (std::size_t i = 0; i < n && i < bpp; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (prior[i] >> 1));
      for (std::size_t i = bpp; i < n; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - bpp] + prior[i]) >> 1));
      }
      break;
    case kFilterPaeth:
      for (std::size_t i = 0; i < n && i < bpp; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
      for (std::size_t i = bpp; i < n; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + paeth_predictor(row[i - bpp], prior[i], prior[i - bpp]));
      }
      break;
    default:
      break;
  }
}

bool filters_known(const std::uint8_t* rows, std::size_t row_bytes, std::size_t height) {
  for (std::size_t y = 0; y < height; ++y) {
    if (rows[y * (row_bytes + 1)] > kFilterPaeth) return false;
  }
  return true;
}

#if defined(__SSE2__)

// Paeth and average on one-byte pixels are chains: each byte needs the one
// just made to its left. Eight rows are undone together, row k in lane k of a
// vector of 16-bit lanes and one pixel behind row k - 1, so that each step
// makes one pixel of each row: the pixel above a lane's (b) is what the lane
// above made in the step before, and the one above-left (c) is the b of the
// step before. Each lane keeps its own row's filter. Its bytes are loaded
// eight at a time from its own row, shifted by its lag, and turned into eight
// steps' vectors by a transpose (and back).
constexpr std::size_t kLanes = 8;

inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// Where `mask` is set, `when`; elsewhere `value`.
inline __m128i choose(__m128i mask, __m128i when, __m128i value) {
  return _mm_xor_si128(value, _mm_and_si128(mask, _mm_xor_si128(value, when)));
}

// Each lane's filter, as masks.
struct LaneFilters {
  __m128i none;
  __m128i sub;
  __m128i up;
  __m128i average;
};

inline __m128i paeth_lanes(__m128i a, __m128i b, __m128i c) {
  const __m128i b_c = _mm_sub_epi16(b, c);
  const __m128i a_c = _mm_sub_epi16(a, c);
  const __m128i pa = abs16(b_c);
  const __m128i pb = abs16(a_c);
  const __m128i pc = abs16(_mm_add_epi16(a_c, b_c));
  const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  const __m128i b_or_c = choose(_mm_cmpgt_epi16(pb, pc), c, b);
  return choose(not_a, b_or_c, a);
}

// Every lane's next byte; `kAllPaeth`: every lane's filter is Paeth, the
// commonest case, which needs no choosing among filters.
template <bool kAllPaeth>
inline __m128i unfilter_step(const LaneFilters& filters, __m128i a, __m128i b, __m128i c, __m128i x) {
  __m128i guess = paeth_lanes(a, b, c);
  if constexpr (!kAllPaeth) {
    guess = choose(filters.up, b, guess);
    guess = choose(filters.sub, a, guess);
    guess = choose(filters.average, _mm_srli_epi16(_mm_add_epi16(a, b), 1), guess);
    guess = _mm_andnot_si128(filters.none, guess);
  } else {
    static_cast<void>(filters);
  }
  return _mm_and_si128(_mm_add_epi16(guess, x), _mm_set1_epi16(0xFF));
}

// The 8 x 8 byte transpose: eight rows of eight bytes (each at the low half
// of its vector) to four vectors of two columns each.
inline void transpose_bytes(const __m128i r[8], __m128i v[4]) {
  const __m128i t0 = _mm_unpacklo_epi8(r[0], r[1]);
  const __m128i t1 = _mm_unpacklo_epi8(r[2], r[3]);
  const __m128i t2 = _mm_unpacklo_epi8(r[4], r[5]);
  const __m128i t3 = _mm_unpacklo_epi8(r[6], r[7]);
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1);
  const __m128i u1 = _mm_unpackhi_epi16(t0, t1);
  const __m128i u2 = _mm_unpacklo_epi16(t2, t3);
  const __m128i u3 = _mm_unpackhi_epi16(t2, t3);
  v[0] = _mm_unpacklo_epi32(u0, u2);
  v[1] = _mm_unpackhi_epi32(u0, u2);
  v[2] = _mm_unpacklo_epi32(u1, u3);
  v[3] = _mm_unpackhi_epi32(u1, u3);
}

// Eight rows of eight bytes to eight vectors of eight 16-bit lanes, one a
// column; and back.
inline void transpose_in(const __m128i r[8], __m128i column[8]) {
  __m128i v[4];
  transpose_bytes(r, v);
  const __m128i zero = _mm_setzero_si128();
  for (int m = 0; m < 4; ++m) {
    column[2 * m] = _mm_unpacklo_epi8(v[m], zero);
    column[2 * m + 1] = _mm_unpackhi_epi8(v[m], zero);
  }
}

inline void transpose_out(const __m128i column[8], __m128i r[8]) {
  __m128i c[8];
  for (int m = 0; m < 4; ++m) {
    const __m128i pair = _mm_packus_epi16(column[2 * m], column[2 * m + 1]);
    c[2 * m] = pair;
    c[2 * m + 1] = _mm_srli_si128(pair, 8);
  }
  __m128i v[4];
  transpose_bytes(c, v);
  for (int m = 0; m < 4; ++m) {
    r[2 * m] = v[m];
    r[2 * m + 1] = _mm_srli_si128(v[m], 8);
  }
}

// Rows first, first + stride, ... (eight, n bytes of one-byte pixels after
// each one's filter type), under the row `above` (undone already).
template <bool kAllPaeth>
void unfilter_eight_rows(std::uint8_t* first, std::size_t stride, const std::uint8_t* above, std::size_t n) {
  std::uint8_t* row[kLanes];
  std::uint8_t filter[kLanes];
  alignas(16) std::int16_t masks[4][kLanes];
  for (std::size_t k = 0; k < kLanes; ++k) {
    row[k] = first + k * stride;
    filter[k] = row[k][-1];
    for (std::uint8_t f = 0; f < 4; ++f) masks[f][k] = filter[k] == f ? -1 : 0;
  }
  const auto load = [](const std::int16_t* lanes) { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes)); };
  const LaneFilters filters{load(masks[kFilterNone]), load(masks[kFilterSub]), load(masks[kFilterUp]),
                            load(masks[kFilterAverage])};
  const auto byte_at = [&](std::size_t k, std::size_t x) -> const std::uint8_t& {
    return k == 0 ? above[x] : row[k - 1][x];
  };
  const auto one = [&](std::size_t k, std::size_t x) {
    const unsigned a = x > 0 ? row[k][x - 1] : 0;
    const unsigned c = x > 0 ? byte_at(k, x - 1) : 0;
    row[k][x] = static_cast<std::uint8_t>(row[k][x] + predicted(filter[k], a, byte_at(k, x), c));
  };
  // Row k's first 7 - k pixels one at a time, so that the steps start with
  // every lane at its place: lane k at pixel t - k in step t, from t = 7.
  std::size_t done[kLanes];
  for (std::size_t k = 0; k < kLanes; ++k) {
    done[k] = std::min(kLanes - 1 - k, n);
    for (std::size_t x = 0; x < done[k]; ++x) one(k, x);
  }
  if (n >= 2 * kLanes - 1) {
    // Lane k: a = its pixel t - 1 - k, and the b before the first step.
    alignas(16) std::int16_t a_lanes[kLanes];
    alignas(16) std::int16_t b_lanes[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k) {
      const std::size_t x = kLanes - 2 - k + 1;  // the lane's pixel in step 6, plus one
      a_lanes[k] = x >= 1 ? row[k][x - 1] : 0;
      b_lanes[k] = x >= 1 ? byte_at(k, x - 1) : 0;
    }
    __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(a_lanes));
    __m128i b_before = _mm_load_si128(reinterpret_cast<const __m128i*>(b_lanes));
    std::size_t t = kLanes - 1;
    for (; t + kLanes <= n; t += kLanes) {
      __m128i r[kLanes];
      __m128i x[kLanes];
      for (std::size_t k = 0; k < kLanes; ++k) {
        r[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row[k] + t - k));
      }
      transpose_in(r, x);
      for (std::size_t j = 0; j < kLanes; ++j) {
        const __m128i b = _mm_insert_epi16(_mm_slli_si128(a, 2), above[t + j], 0);
        a = unfilter_step<kAllPaeth>(filters, a, b, b_before, x[j]);
        b_before = b;
        x[j] = a;
      }
      transpose_out(x, r);
      for (std::size_t k = 0; k < kLanes; ++k) _mm_storel_epi64(reinterpret_cast<__m128i*>(row[k] + t - k), r[k]);
    }
    for (std::size_t k = 0; k < kLanes; ++k) done[k] = t - k;
  }
  for (std::size_t k = 0; k < kLanes; ++k) {
    for (std::size_t x = done[k]; x < n; ++x) one(k, x);
  }
}

// Paeth on pixels of three or four bytes: a pixel a step, its bytes in
// 16-bit lanes. Each step reads four bytes where the row holds them (for
// three-byte pixels the next pixel's first, left as it is).
template <unsigned bpp>
void paeth_row_wide(std::uint8_t* row, const std::uint8_t* prior, std::size_t n) {
  const auto load = [](const std::uint8_t* at, std::size_t left) {
    std::uint32_t bytes = 0;
    if (left >= 4) {
      std::memcpy(&bytes, at, 4);
    } else {
      std::memcpy(&bytes, at, bpp);
    }
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bytes)), _mm_setzero_si128());
  };
  __m128i a = _mm_setzero_si128();
  __m128i c = _mm_setzero_si128();
  for (std::size_t i = 0; i + bpp <= n; i += bpp) {
    const __m128i b = load(prior + i, n - i);
    const __m128i sum = _mm_add_epi16(paeth_lanes(a, b, c), load(row + i, n - i));
    a = _mm_and_si128(sum, _mm_set1_epi16(0xFF));
    const auto bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(a, a)));
    std::memcpy(row + i, &bytes, bpp);
    c = b;
  }
}

#endif

// Rows first to end - 1, those above first undone already.
bool unfilter_rows(std::uint8_t* rows, std::size_t row_bytes, std::size_t first, std::size_t end, unsigned bpp,
                   bool plain) {
  const std::size_t stride = row_bytes + 1;
  if (!filters_known(rows + first * stride, row_bytes, end - first)) return false;
  const std::vector<std::uint8_t> zeros(first == 0 ? row_bytes : 0, 0);
  std::size_t y = first;
  while (y < end) {
    std::uint8_t* const row = rows + y * stride + 1;
    const std::uint8_t* const prior = y == 0 ? zeros.data() : row - stride;
#if defined(__SSE2__)
    // Eight rows at once where one of them holds a chain; rows of none, sub
    // and up alone go faster one at a time.
    if (!plain && bpp == 1 && row_bytes >= 2 * kLanes && y + kLanes <= end) {
      bool chained = false;
      bool all_paeth = true;
      for (std::size_t k = 0; k < kLanes; ++k) {
        const std::uint8_t filter = rows[(y + k) * stride];
        chained = chained || filter == kFilterPaeth || filter == kFilterAverage;
        all_paeth = all_paeth && filter == kFilterPaeth;
      }
      if (chained) {
        if (all_paeth) {
          unfilter_eight_rows<true>(row, stride, prior, row_bytes);
        } else {
          unfilter_eight_rows<false>(row, stride, prior, row_bytes);
        }
        y += kLanes;
        continue;
      }
    }
    if (!plain && (bpp == 3 || bpp == 4) && row[-1] == kFilterPaeth) {
      if (bpp == 3) {
        paeth_row_wide<3>(row, prior, row_bytes);
      } else {
        paeth_row_wide<4>(row, prior, row_bytes);
      }
      ++y;
      continue;
    }
#else
    (void)plain;
#endif
    unfilter_row(row[-1], row, prior, row_bytes, bpp);
    ++y;
  }
  return true;
}

}  // namespace

bool unfilter_png_rows(std::uint8_t* rows, std::size_t row_bytes, std::size_t height, unsigned pixel_bytes) {
  return unfilter_rows(rows, row_bytes, 0, height, pixel_bytes, false);
}

bool unfilter_png_rows(std::uint8_t* rows, std::size_t row_bytes, std::size_t first, std::size_t end,
                       unsigned pixel_bytes) {
  return unfilter_rows(rows, row_bytes, first, end, pixel_bytes, false);
}

bool unfilter_png_rows_plain(std::uint8_t* rows, std::size_t row_bytes, std::size_t height, unsigned pixel_bytes) {
  return unfilter_rows(rows, row_bytes, 0, height, pixel_bytes, true);
}

}  // namespace dorvask
