/*
 * Turns a PngPicture into a PNG file in memory with libspng, and reads an indexed PNG back to one
 * index a byte. Writing packs the samples into rows at the picture's bit depth before the encoder
 * sees them; reading undoes the same packing after decoding. Both directions use a libspng context
 * that frees itself, and turn a failed call into an exception naming the step.
 */
#include "support/png_support.hpp"

#include <spng.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace dorvask::test {

namespace {

// The deleter frees the context on every way out, including when must() throws halfway through.
struct FreeContext {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, FreeContext>;

void must(int status, const char* what) {
  if (status != 0) throw std::runtime_error(std::string(what) + ": " + spng_strerror(status));
}

// The rows as libspng takes them in its PNG format: samples below 8 bits
// packed most significant bits first, 16-bit samples in the host's order.
std::vector<std::uint8_t> packed(const PngPicture& p) {
  // Samples, not pixels: an RGB row of width 4 has 12.
  const std::size_t per_row = p.width * static_cast<std::size_t>(channels(p.colour_type));
  // Rounded up to whole bytes: 5 samples of 2 bits are 10 bits, so 2 bytes.
  const std::size_t row_bytes = (per_row * p.bit_depth + 7) / 8;
  // Must start as zeros, because samples below 8 bits are ORed in; the padding bits at a row's end
  // stay 0.
  std::vector<std::uint8_t> out(row_bytes * p.height, 0);
  for (std::size_t y = 0; y < p.height; ++y) {
    std::uint8_t* row = out.data() + y * row_bytes;
    for (std::size_t i = 0; i < per_row; ++i) {
      // Too few samples throw std::out_of_range here; surplus ones are ignored.
      const std::uint16_t v = p.samples.at(y * per_row + i);
      if (p.bit_depth == 16) {
        std::memcpy(row + 2 * i, &v, 2);
      } else if (p.bit_depth == 8) {
        row[i] = static_cast<std::uint8_t>(v);
      } else {
        const std::size_t bit = i * p.bit_depth;
        // At 2 bits, sample 5 starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4. A value
        // wider than the bit depth would spill into its neighbour's bits.
        row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - p.bit_depth - bit % 8));
      }
    }
  }
  return out;
}

}  // namespace

// Samples per pixel; grey and indexed both fall to the default.
int channels(std::uint8_t colour_type) {
  switch (colour_type) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

// Colour type, bit depth and interlacing keep PngPicture's defaults: indexed, 8 bits, none.
PngPicture indexed_picture(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& indices,
                           const std::vector<std::uint8_t>& palette) {
  PngPicture p;
  p.width = width;
  p.height = height;
  // One or two bytes left over after the last whole entry are dropped.
  for (std::size_t i = 0; i + 2 < palette.size(); i += 3)
    p.palette.push_back({palette[i], palette[i + 1], palette[i + 2]});
  p.samples.assign(indices.begin(), indices.end());
  return p;
}

PngBytes indexed_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& indices,
                     const std::vector<std::uint8_t>& palette) {
  return write_png(indexed_picture(width, height, indices, palette));
}

PngBytes write_png(const PngPicture& p) {
  Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) throw std::runtime_error("spng_ctx_new failed");
  must(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1), "encode to buffer");
  spng_ihdr ihdr{};
  ihdr.width = p.width;
  ihdr.height = p.height;
  ihdr.bit_depth = p.bit_depth;
  ihdr.color_type = p.colour_type;
  ihdr.interlace_method = p.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  must(spng_set_ihdr(ctx.get(), &ihdr), "ihdr");
  if (!p.palette.empty()) {
    spng_plte plte{};
    plte.n_entries = static_cast<std::uint32_t>(p.palette.size());
    for (std::size_t i = 0; i < p.palette.size(); ++i) {
      plte.entries[i] = {p.palette[i][0], p.palette[i][1], p.palette[i][2], 255};
    }
    must(spng_set_plte(ctx.get(), &plte), "plte");
  }
  // Set after PLTE, whose entries an indexed picture's alphas refer to.
  if (!p.palette_alpha.empty() || p.key) {
    spng_trns trns{};
    trns.n_type3_entries = static_cast<std::uint32_t>(p.palette_alpha.size());
    for (std::size_t i = 0; i < p.palette_alpha.size(); ++i) trns.type3_alpha[i] = p.palette_alpha[i];
    if (p.key) {
      // The first key value goes to both grey and red, so one path serves both colour types;
      // libspng writes the fields that fit the IHDR.
      trns.gray = (*p.key)[0];
      trns.red = (*p.key)[0];
      trns.green = (*p.key)[1];
      trns.blue = (*p.key)[2];
    }
    must(spng_set_trns(ctx.get(), &trns), "trns");
  }
  const std::vector<std::uint8_t> image = packed(p);
  // Finalizing ends the file with IEND, which the buffer call below depends on.
  must(spng_encode_image(ctx.get(), image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), "encode");
  std::size_t size = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &size, &error);
  must(error, "png buffer");
  PngBytes file(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + size);
  // The buffer belongs to the caller once fetched, so it is freed after the copy.
  std::free(buffer);
  return file;
}

IndexedPng read_indexed_png(const PngBytes& file) {
  Context ctx(spng_ctx_new(0));
  if (!ctx) throw std::runtime_error("spng_ctx_new failed");
  must(spng_set_png_buffer(ctx.get(), file.data(), file.size()), "png buffer");
  spng_ihdr ihdr{};
  must(spng_get_ihdr(ctx.get(), &ihdr), "ihdr");
  if (ihdr.color_type != 3) throw std::runtime_error("not an indexed PNG");
  IndexedPng png;
  png.width = ihdr.width;
  png.height = ihdr.height;
  png.bit_depth = ihdr.bit_depth;
  spng_plte plte{};
  must(spng_get_plte(ctx.get(), &plte), "plte");
  for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
    png.palette.insert(png.palette.end(), {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue});
  }
  spng_trns trns{};
  // Not through must(): a file without tRNS gives a nonzero status here, and alpha stays empty.
  if (spng_get_trns(ctx.get(), &trns) == 0) png.alpha.assign(trns.type3_alpha, trns.type3_alpha + trns.n_type3_entries);
  std::size_t size = 0;
  must(spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &size), "image size");
  std::vector<std::uint8_t> rows(size);
  must(spng_decode_image(ctx.get(), rows.data(), size, SPNG_FMT_PNG, 0), "decode");
  // Rows of packed indices, most significant bits first, each row from a
  // byte boundary.
  const std::size_t depth = ihdr.bit_depth;
  const std::size_t row_bytes = (std::size_t{ihdr.width} * depth + 7) / 8;
  for (std::size_t y = 0; y < ihdr.height; ++y) {
    for (std::size_t x = 0; x < ihdr.width; ++x) {
      const std::size_t bit = x * depth;
      const unsigned byte = rows[y * row_bytes + bit / 8];
      // At 4 bits, x = 3 starts at bit 12: byte 1, shift 0, mask 15, so the low half. At 8 bits
      // the shift is 0 and the mask 255.
      png.indices.push_back(static_cast<std::uint8_t>((byte >> (8 - depth - bit % 8)) & ((1u << depth) - 1)));
    }
  }
  return png;
}

}  // namespace dorvask::test
