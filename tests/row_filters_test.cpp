// PNG's row filters and minsum's choice: the plain loops against the
// filters as PNG defines them, and every vector kind this machine runs
// against the plain loops, on rows of every length around the vectors'
// widths and on bytes that wrap around.
#include "output/png/row_filters.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

using namespace dorvask;

namespace {

using Row = std::vector<std::uint8_t>;

// PNG's predictors, written out as the format states them.
int predictor(int type, int a, int b, int c) {
  switch (type) {
    case 1:
      return a;
    case 2:
      return b;
    case 3:
      return (a + b) / 2;
    case 4: {
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default:
      return 0;
  }
}

Row textbook_filter(int type, const Row& row, const Row& above) {
  Row out(row.size());
  for (std::size_t x = 0; x < row.size(); ++x) {
    const int a = x == 0 ? 0 : row[x - 1], c = x == 0 ? 0 : above[x - 1];
    out[x] = static_cast<std::uint8_t>(row[x] - predictor(type, a, above[x], c));
  }
  return out;
}

std::uint8_t textbook_minsum(const Row& row, const Row& above) {
  std::uint8_t best = 0;
  long smallest = -1;
  for (int type = 0; type < 5; ++type) {
    long sum = 0;
    for (const std::uint8_t byte : textbook_filter(type, row, above)) sum += byte < 128 ? byte : 256 - byte;
    if (smallest < 0 || sum < smallest) {
      smallest = sum;
      best = static_cast<std::uint8_t>(type);
    }
  }
  return best;
}

// Rows of a kind, `count` bytes, from a seed.
Row make_row(int kind, std::size_t count, std::uint32_t seed) {
  Row row(count);
  for (std::size_t x = 0; x < count; ++x) {
    seed = seed * 1103515245u + 12345u;
    const auto noise = static_cast<std::uint8_t>(seed >> 16);
    switch (kind) {
      case 0:  // noise
        row[x] = noise;
        break;
      case 1:  // few indices, as small sprites have
        row[x] = noise % 4;
        break;
      case 2:  // a ramp with steps, which the predictors follow
        row[x] = static_cast<std::uint8_t>(x * 3 + noise % 2);
        break;
      default:  // the extremes, where differences wrap around
        row[x] = noise % 2 == 0 ? 0 : 255;
        break;
    }
  }
  return row;
}

TEST(RowFilters, AgreeWithTheFormatAndAcrossVectorKinds) {
  std::vector<FilterCode> codes;
  for (const FilterCode code : {FilterCode::plain, FilterCode::sse2, FilterCode::avx2}) {
    if (filter_code_available(code)) codes.push_back(code);
  }
  if (codes.size() < 3) std::cout << "only " << codes.size() << " of the three filter codes run here\n";
  const std::size_t lengths[] = {0, 1, 2, 15, 16, 17, 18, 31, 32, 33, 34, 47, 48, 49, 63, 64, 65, 97, 256, 1001};
  for (const std::size_t count : lengths) {
    for (int row_kind = 0; row_kind < 4; ++row_kind) {
      for (int above_kind = 0; above_kind < 4; ++above_kind) {
        SCOPED_TRACE(std::to_string(count) + " bytes, kinds " + std::to_string(row_kind) + "/" +
                     std::to_string(above_kind));
        const Row row = make_row(row_kind, count, static_cast<std::uint32_t>(count * 16 + row_kind));
        const Row above = make_row(above_kind, count, static_cast<std::uint32_t>(count * 16 + above_kind + 99));
        const std::uint8_t chosen = textbook_minsum(row, above);
        for (const FilterCode code : codes) {
          SCOPED_TRACE("code " + std::to_string(static_cast<int>(code)));
          EXPECT_EQ(smallest_sum_filter_by(code, row.data(), above.data(), count), chosen);
          for (std::uint8_t type = 0; type < 5; ++type) {
            Row out(count + 1, 0xA5);  // one byte more, which must stay as it is
            filter_row_by(code, type, row.data(), above.data(), count, out.data());
            EXPECT_EQ(out.back(), 0xA5) << "type " << int{type} << " wrote past the row";
            out.pop_back();
            EXPECT_EQ(out, textbook_filter(type, row, above)) << "type " << int{type};
          }
        }
      }
    }
  }
  // The chosen code gives what the plain one does.
  const Row row = make_row(2, 100, 7), above = make_row(0, 100, 8);
  EXPECT_EQ(smallest_sum_filter(row.data(), above.data(), row.size()), textbook_minsum(row, above));
}

}  // namespace
