#include "support/png_support.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <png.h>
#include <spng.h>
#include <sys/wait.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace dorvask::test {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t be32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

struct FreeSpng {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// What libpng reads from memory through its callback.
struct MemoryInput {
  const Bytes* file;
  std::size_t at;
};

void read_memory(png_structp png, png_bytep out, png_size_t size) {
  auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
  if (input->file->size() - input->at < size) png_error(png, "read past the end of the file");
  std::memcpy(out, input->file->data() + input->at, size);
  input->at += size;
}

void keep_message(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = message;
  png_longjmp(png, 1);
}

// A warning (extra compressed data, say) fails the read as well.
void keep_warning(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error->empty()) *error = std::string("warning: ") + message;
}

// The part of the libpng read between setjmp and longjmp, kept free of
// objects with destructors. `image` and `rows` are sized by the caller
// once the header is known, through `size`.
bool libpng_read(png_structp png, png_infop info, PngImage& image, bool (*size)(PngImage&, png_structp, png_infop)) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  if (!size(image, png, info)) return false;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    png_read_row(png, image.indices.data() + std::size_t{y} * image.width, nullptr);
  }
  png_read_end(png, info);
  return true;
}

bool libpng_size(PngImage& image, png_structp png, png_infop info) {
  image.width = png_get_image_width(png, info);
  image.height = png_get_image_height(png, info);
  image.bit_depth = png_get_bit_depth(png, info);
  image.colour_type = png_get_color_type(png, info);
  image.interlace = png_get_interlace_type(png, info);
  if (image.bit_depth != 8 || image.interlace != PNG_INTERLACE_NONE) return false;
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(png, info, &palette, &entries) != 0) {
    for (int i = 0; i < entries; ++i) {
      image.palette.insert(image.palette.end(), {palette[i].red, palette[i].green, palette[i].blue});
    }
  }
  png_bytep alpha = nullptr;
  int alpha_entries = 0;
  if (png_get_tRNS(png, info, &alpha, &alpha_entries, nullptr) != 0) image.alpha = Bytes(alpha, alpha + alpha_entries);
  image.indices.resize(std::size_t{image.width} * image.height);
  return png_get_rowbytes(png, info) == image.width;
}

}  // namespace

std::vector<PngChunk> png_chunks(const Bytes& file) {
  std::vector<PngChunk> chunks;
  if (file.size() < sizeof kSignature || std::memcmp(file.data(), kSignature, sizeof kSignature) != 0) return chunks;
  std::size_t at = sizeof kSignature;
  while (at < file.size()) {
    if (file.size() - at < 12 || file.size() - at - 12 < be32(file.data() + at)) {
      chunks.push_back({"truncated", {}, false});
      break;
    }
    const std::uint32_t length = be32(file.data() + at);
    PngChunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    chunk.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    chunk.crc_matches = libdeflate_crc32(0, file.data() + at + 4, 4 + length) == be32(file.data() + at + 8 + length);
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  return chunks;
}

std::string chunk_sequence(const Bytes& file) {
  std::string sequence;
  for (const PngChunk& chunk : png_chunks(file)) sequence += (sequence.empty() ? "" : " ") + chunk.type;
  return sequence;
}

std::optional<Bytes> inflate_idat(const Bytes& file, std::size_t size) {
  Bytes stream;
  for (const PngChunk& chunk : png_chunks(file)) {
    if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
  }
  const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  Bytes out(size);
  std::size_t consumed = 0;
  std::size_t produced = 0;
  const libdeflate_result result = libdeflate_zlib_decompress_ex(decompressor.get(), stream.data(), stream.size(),
                                                                 out.data(), out.size(), &consumed, &produced);
  if (result != LIBDEFLATE_SUCCESS || consumed != stream.size() || produced != size) return std::nullopt;
  return out;
}

std::optional<PngImage> read_with_libspng(const Bytes& file, std::string& error) {
  const std::unique_ptr<spng_ctx, FreeSpng> ctx(spng_ctx_new(0));
  PngImage image;
  spng_ihdr ihdr{};
  spng_plte plte{};
  std::size_t size = 0;
  int status = spng_set_png_buffer(ctx.get(), file.data(), file.size());
  if (status == 0) status = spng_get_ihdr(ctx.get(), &ihdr);
  if (status == 0) status = spng_get_plte(ctx.get(), &plte);
  if (status == 0) {
    spng_trns trns{};
    status = spng_get_trns(ctx.get(), &trns);
    if (status == 0) image.alpha = Bytes(trns.type3_alpha, trns.type3_alpha + trns.n_type3_entries);
    if (status == SPNG_ECHUNKAVAIL) status = 0;
  }
  if (status == 0) status = spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &size);
  if (status == 0) {
    image.indices.resize(size);
    status = spng_decode_image(ctx.get(), image.indices.data(), size, SPNG_FMT_PNG, 0);
  }
  if (status != 0) {
    error = spng_strerror(status);
    return std::nullopt;
  }
  image.width = ihdr.width;
  image.height = ihdr.height;
  image.bit_depth = ihdr.bit_depth;
  image.colour_type = ihdr.color_type;
  image.interlace = ihdr.interlace_method;
  for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
    image.palette.insert(image.palette.end(), {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue});
  }
  return image;
}

std::optional<PngImage> read_with_libpng(const Bytes& file, std::string& error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, keep_message, keep_warning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "libpng could not start";
    return std::nullopt;
  }
  MemoryInput input{&file, 0};
  png_set_read_fn(png, &input, read_memory);
  PngImage image;
  const bool read = libpng_read(png, info, image, libpng_size);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!read && error.empty()) error = "not an 8-bit, non-interlaced image of one byte per pixel";
  if (!error.empty()) return std::nullopt;
  if (input.at != file.size()) {
    error = "bytes after IEND";
    return std::nullopt;
  }
  return image;
}

std::optional<PngcheckResult> run_pngcheck(const std::string& path) {
  const std::string pngcheck = DORVASK_PNGCHECK;
  if (pngcheck.empty()) return std::nullopt;
  PngcheckResult result;
  std::FILE* pipe = ::popen(("'" + pngcheck + "' '" + path + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void expect_indexed_png(const Bytes& file, std::uint32_t width, std::uint32_t height, const Bytes& indices,
                        const Bytes& palette, std::optional<std::uint8_t> transparent) {
  // Exactly these chunks, in this order, every CRC right.
  const std::vector<PngChunk> chunks = png_chunks(file);
  std::string types;
  for (const PngChunk& chunk : chunks) {
    EXPECT_TRUE(chunk.crc_matches) << chunk.type << " CRC";
    if (types.empty() || chunk.type != "IDAT" || types.substr(types.size() - 4) != "IDAT") {
      types += (types.empty() ? "" : " ") + chunk.type;
    }
  }
  EXPECT_EQ(types, transparent ? "IHDR PLTE tRNS IDAT IEND" : "IHDR PLTE IDAT IEND");

  // Filter type 0 before every row.
  const std::optional<Bytes> rows = inflate_idat(file, (std::size_t{width} + 1) * height);
  EXPECT_TRUE(rows.has_value()) << "IDAT is not one zlib stream of the rows";
  if (rows) {
    for (std::uint32_t y = 0; y < height; ++y) {
      if ((*rows)[std::size_t{y} * (width + 1)] != 0) {
        ADD_FAILURE() << "row " << y << " has filter type " << int{(*rows)[std::size_t{y} * (width + 1)]};
        break;
      }
    }
  }

  Bytes alpha;
  if (transparent) {
    alpha.assign(std::size_t{*transparent} + 1, 255);
    alpha.back() = 0;
  }
  for (const auto reader : {read_with_libspng, read_with_libpng}) {
    SCOPED_TRACE(reader == read_with_libspng ? "libspng" : "libpng");
    std::string error;
    const std::optional<PngImage> image = reader(file, error);
    ASSERT_TRUE(image.has_value()) << error;
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    EXPECT_EQ(image->bit_depth, 8);
    EXPECT_EQ(image->colour_type, 3);
    EXPECT_EQ(image->interlace, 0);
    EXPECT_TRUE(image->palette == palette) << "palette differs";
    EXPECT_EQ(image->alpha.has_value(), transparent.has_value());
    if (image->alpha) {
      EXPECT_TRUE(*image->alpha == alpha) << "tRNS differs";
    }
    EXPECT_TRUE(image->indices == indices) << "indices differ";
  }
}

void expect_pngcheck_ok(const std::string& path) {
  const std::optional<PngcheckResult> checked = run_pngcheck(path);
  if (!checked) GTEST_SKIP() << "pngcheck is not installed";
  EXPECT_EQ(checked->status, 0) << checked->output;
  EXPECT_EQ(checked->output.rfind("OK: ", 0), 0u) << checked->output;
}

}  // namespace dorvask::test
