// PNG's row filters undone in place, for the quick PNG reader: the inflated
// image data as it stands, `height` rows of a filter type byte followed by
// `row_bytes` filtered bytes, each row in turn made the bytes it stood for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dorvask {

// Undoes every row's filter (none, sub, up, average, Paeth) in place, for
// pixels of `pixel_bytes` bytes (1 to 8). False where a row's filter type is
// none of the five; the rows are then left as they were. With SSE2, where
// the machine has it, rows of one-byte pixels (paletted and grey pictures,
// where Paeth, the slowest filter, is the most used) are undone eight at a
// time whenever one of the eight is Paeth or average, and Paeth on pixels of
// three and four bytes a pixel at a time; the rest one byte at a time.
bool unfilter_png_rows(std::uint8_t* rows, std::size_t row_bytes, std::size_t height, unsigned pixel_bytes);

// The same for the rows from `first` to `end` - 1 alone, the rows above
// them undone already: rows may be undone as they arrive.
bool unfilter_png_rows(std::uint8_t* rows, std::size_t row_bytes, std::size_t first, std::size_t end,
                       unsigned pixel_bytes);

// The same, one pixel at a time (what the machine without SSE2 runs, and
// what the tests hold the fast form to).
bool unfilter_png_rows_plain(std::uint8_t* rows, std::size_t row_bytes, std::size_t height, unsigned pixel_bytes);

}  // namespace dorvask
