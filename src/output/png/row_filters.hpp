// PNG's row filters for rows of at most a byte a pixel (indexed PNG at any
// depth), and minsum's choice among them: the type whose filtered row has
// the smallest sum of magnitudes.
//
// Each has a plain loop, a 16-byte one (SSE2, the baseline of every x86-64
// processor) and, where the processor has it and the build can use it, a
// 32-byte one (AVX2), chosen once at the first call. Every kind gives the
// same bytes and the same choices as the plain loop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dorvask {

enum class FilterCode : std::uint8_t { plain, sse2, avx2 };

// Whether this build has the code and the processor runs it.
bool filter_code_available(FilterCode code);

// `row` filtered by `type` (PNG's filter type number) against `above`
// (zeros above the first row) into `out`, `count` bytes each; the byte to
// the left of a pixel is the one before it.
void filter_row(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above, std::size_t count,
                std::uint8_t* out);
// The type whose filtered `row` has the smallest sum of magnitudes (each
// byte read as signed), the lowest type of equal sums; none for an empty row.
std::uint8_t smallest_sum_filter(const std::uint8_t* row, const std::uint8_t* above, std::size_t count);

// The same by the code asked for, which must be available (for the tests).
void filter_row_by(FilterCode code, std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above,
                   std::size_t count, std::uint8_t* out);
std::uint8_t smallest_sum_filter_by(FilterCode code, const std::uint8_t* row, const std::uint8_t* above,
                                    std::size_t count);

}  // namespace dorvask
