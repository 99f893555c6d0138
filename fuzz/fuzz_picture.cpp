// Pictures for write-back from any bytes: the PNG and netpbm readers, and
// every row they give mapped to palette indices (the loop and its checks:
// picture_target.hpp). An input is
//
//   rules (u8: bits 0 to 2 as picture_target.hpp says; bit 3 every PNG
//   chunk's CRC made right first, so that a change inside a chunk reaches
//   what reads it; bit 4 a PNG made from the bytes, below), the transparent
//   index (u8), then the picture file's bytes, or for bit 4 a picture's
//   colour type, width and height (u8 each), its tRNS chunk's length (u8, 0
//   for none) and bytes, then the image data before deflating: each row's
//   filter type and filtered bytes (cut or filled with zeros to the
//   picture's size).
//
// Where the quick PNG reader takes a file, libpng must give the same
// picture, row for row, and it must take every common well-formed picture
// bit 4 makes.
#include <libdeflate.h>

#include <optional>
#include <vector>

#include "core/bytes.hpp"
#include "core/png_format.hpp"
#include "picture_target.hpp"
#include "png_readers.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

namespace {

using Bytes = encode::Bytes;

// The PNG that bit 4 asks for: IHDR, a PLTE of 256 entries for a paletted
// picture, the tRNS given, the image data deflated into one IDAT, IEND.
// `common`: one the quick reader must take where libpng takes it (a colour
// type it reads, no tRNS, every row's filter type known).
struct MadePng {
  Bytes file;
  bool common = false;
};

MadePng made_png(FieldReader& fields) {
  const std::uint8_t colour = fields.u8();
  const std::uint32_t width = 1 + fields.u8();
  const std::uint32_t height = 1 + fields.u8();
  Bytes trns(fields.u8());
  for (std::uint8_t& b : trns) b = fields.u8();
  const std::span<const std::uint8_t> rest = fields.rest();
  const int channels = colour == 0 || colour == 3 ? 1 : colour == 4 ? 2 : colour == 2 ? 3 : 4;
  const std::size_t stride = std::size_t{width} * static_cast<std::size_t>(channels) + 1;
  Bytes raw(rest.begin(), rest.end());
  raw.resize(stride * height, 0);

  MadePng made;
  made.common = (colour == 0 || colour == 2 || colour == 3 || colour == 4 || colour == 6) && trns.empty();
  for (std::size_t y = 0; y < height; ++y) made.common = made.common && raw[y * stride] <= 4;
  Bytes ihdr(13, 0);
  store_be32(ihdr.data(), width);
  store_be32(ihdr.data() + 4, height);
  ihdr[8] = 8;
  ihdr[9] = colour;
  std::vector<fixtures::PngChunk> chunks = {{"IHDR", ihdr}};
  if (colour == 3) chunks.push_back({"PLTE", encode::palette_bytes(encode::distinct_palette())});
  if (!trns.empty()) chunks.push_back({"tRNS", trns});
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  if (compressor == nullptr) broken("no compressor");
  Bytes idat(libdeflate_zlib_compress_bound(compressor, raw.size()));
  idat.resize(libdeflate_zlib_compress(compressor, raw.data(), raw.size(), idat.data(), idat.size()));
  libdeflate_free_compressor(compressor);
  chunks.push_back({"IDAT", idat});
  chunks.push_back({"IEND", {}});
  made.file = fixtures::png_file(chunks);
  return made;
}

void same_as_libpng(std::span<const std::uint8_t> file, bool common) {
  const std::optional<fixtures::PictureOutcome> quick = fixtures::quick_outcome(file);
  if (!quick) {
    check(!common || !fixtures::libpng_outcome(file).error.empty(),
          "the quick reader left a common picture that libpng reads to libpng");
    return;
  }
  check(*quick == fixtures::libpng_outcome(file), "the quick reader and libpng read a picture differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FieldReader fields(data, size);
  const std::uint8_t flags = fields.u8();
  const std::uint8_t transparent = fields.u8();
  std::span<const std::uint8_t> bytes = fields.rest();
  MadePng made;
  if ((flags & 16) != 0) {
    made = made_png(fields);
    bytes = made.file;
  } else if ((flags & 8) != 0 && starts_with_png_signature(bytes)) {
    made.file = fixtures::png_file(fixtures::png_chunks(bytes));
    bytes = made.file;
  }
  if (starts_with_png_signature(bytes)) same_as_libpng(bytes, made.common);

  return read_picture_rows(flags, transparent, bytes, PictureFrames::first);
}
