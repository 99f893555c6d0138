// Checking the PNG files dorvask writes: read back by libspng (through
// support/png_support.hpp) and by libpng, by pngcheck where it is
// installed, and chunk by chunk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.hpp"
#include "support/cli_support.hpp"

namespace dorvask::test {

struct PngChunk {
  std::string type;
  Bytes data;
  bool crc_matches = false;
};

// The chunks after the signature, in order, up to the end of the file; a
// chunk cut off by the end is listed with the type "truncated". Empty for
// a file without the PNG signature.
std::vector<PngChunk> png_chunks(const Bytes& file);

// The types of png_chunks(), joined by spaces.
std::string chunk_sequence(const Bytes& file);

// The IDAT chunks' data, inflated by libdeflate as one zlib stream of
// exactly `size` bytes with nothing after it; nullopt when it is not.
std::optional<Bytes> inflate_idat(const Bytes& file, std::size_t size);

// An 8-bit indexed, non-interlaced PNG as libpng reads it; nullopt, with
// libpng's reason in `error`, when it refuses the file, finds another kind
// of image, warns, or finds bytes after IEND.
struct LibpngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes palette;               // 3 bytes an entry
  std::optional<Bytes> alpha;  // of the tRNS chunk
  Bytes indices;               // width x height
};
std::optional<LibpngImage> read_with_libpng(const Bytes& file, std::string& error);

// pngcheck's verdict on a file: exit status and output. nullopt when
// pngcheck was not found at configuration time.
std::optional<ShellResult> run_pngcheck(const std::string& path);

// The whole check of a file the converter wrote: the chunk sequence
// exactly IHDR PLTE [tRNS] IDAT... IEND with every CRC right, an 8-bit
// indexed, non-interlaced IHDR, a valid filter type before every row, and
// libspng and libpng both reading back these dimensions, the 256-entry
// palette, the shortest tRNS making `transparent` alone fully transparent,
// and the indices.
// Reported through GoogleTest.
void expect_indexed_png(const Bytes& file, std::uint32_t width, std::uint32_t height, const Bytes& indices,
                        const Bytes& palette, std::optional<std::uint8_t> transparent);

// pngcheck's OK for a file on disk (the test is marked skipped where
// pngcheck is missing).
void expect_pngcheck_ok(const std::string& path);

}  // namespace dorvask::test
