/*
 * Checks PNG bytes with several independent readers, so that a mistake one of them tolerates is
 * caught by another. A chunk walk tests the layout and CRCs, and its IDAT data is inflated
 * separately to test the filter bytes. libpng reads from memory through callbacks that share an
 * input position and an error string, and its errors come back by longjmp rather than by
 * exception. The full check joins these with a libspng read and compares both decoded images with
 * the expected values, while pngcheck runs on a file on disk.
 */
#include "support/png_check.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "core/bytes.hpp"
#include "support/png_support.hpp"

namespace dorvask::test {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// IHDR data from byte 8 on, after the 4-byte width and the 4-byte height.
constexpr std::uint8_t kIndexedIhdrTail[5] = {8, 3, 0, 0,
                                              0};  // 8 bits, indexed, deflate, filter method 0, no interlace

// What libpng reads from memory through its callback.
struct MemoryInput {
  const Bytes* file;
  // Offset of the next unread byte; it never passes the file's size, because read_memory checks
  // before it advances.
  std::size_t at;
};

void read_memory(png_structp png, png_bytep out, png_size_t size) {
  auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
  // png_error does not return: it ends in keep_error's jump, so the copy below runs only when
  // enough bytes remain.
  if (input->file->size() - input->at < size) png_error(png, "read past the end of the file");
  std::memcpy(out, input->file->data() + input->at, size);
  input->at += size;
}

// libpng requires that an error handler never return, so this stores the message and jumps to the
// setjmp in libpng_read. It replaces a warning stored earlier.
void keep_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = message;
  png_longjmp(png, 1);
}

// A warning (extra compressed data, say) fails the read as well.
void keep_warning(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  // Only the first warning is kept. Reading goes on after it, and read_with_libpng rejects the
  // image later because the string is no longer empty.
  if (error->empty()) *error = std::string("warning: ") + message;
}

// Takes the header's values and sizes the indices; false for anything but
// 8-bit indexed non-interlaced.
bool take_header(LibpngImage& image, png_structp png, png_infop info) {
  image.width = png_get_image_width(png, info);
  image.height = png_get_image_height(png, info);
  if (png_get_bit_depth(png, info) != 8 || png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    // No message is set here; read_with_libpng supplies one when it finds the error string empty.
    return false;
  }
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
  // libpng_read has libpng write rows straight into this storage, so it must have its full size
  // before the first row is read.
  image.indices.resize(std::size_t{image.width} * image.height);
  // One byte per pixel is what the row pointers in libpng_read count on; a longer row would run
  // into the next one.
  return png_get_rowbytes(png, info) == image.width;
}

// The part of the read between setjmp and libpng's longjmp, which creates
// no object that would need destroying.
bool libpng_read(png_structp png, png_infop info, LibpngImage& image) {
  // setjmp gives 0 when first called. A libpng error in a later call returns here with a nonzero
  // value, the message already stored by keep_error.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  if (!take_header(image, png, info)) return false;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    png_read_row(png, image.indices.data() + std::size_t{y} * image.width, nullptr);
  }
  png_read_end(png, info);
  return true;
}

}  // namespace

std::vector<PngChunk> png_chunks(const Bytes& file) {
  std::vector<PngChunk> chunks;
  if (file.size() < sizeof kSignature || std::memcmp(file.data(), kSignature, sizeof kSignature) != 0) return chunks;
  std::size_t at = sizeof kSignature;
  while (at < file.size()) {
    // A chunk takes 12 bytes besides its data: length, type and CRC. The first test makes the
    // length readable and keeps the subtraction from wrapping. With 20 bytes left, a length of 8
    // just fits and 9 is truncated.
    if (file.size() - at < 12 || file.size() - at - 12 < load_be32(file.data() + at)) {
      chunks.push_back({"truncated", {}, false});
      break;
    }
    const std::uint32_t length = load_be32(file.data() + at);
    PngChunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    chunk.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    // The CRC covers the type and the data but not the length field, hence the start at byte 4 and
    // the 4 extra bytes.
    chunk.crc_matches =
        libdeflate_crc32(0, file.data() + at + 4, 4 + length) == load_be32(file.data() + at + 8 + length);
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
    // The zlib stream may be split between IDAT chunks at any byte, so the pieces are joined
    // before inflating.
    if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
  }
  const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  Bytes out(size);
  std::size_t consumed = 0;
  std::size_t produced = 0;
  // Given a place to report the produced size, libdeflate accepts output shorter than the buffer,
  // and it stops at the end of the stream. Both counts must therefore be compared below to detect
  // missing rows or trailing bytes.
  const libdeflate_result result = libdeflate_zlib_decompress_ex(decompressor.get(), stream.data(), stream.size(),
                                                                 out.data(), out.size(), &consumed, &produced);
  if (result != LIBDEFLATE_SUCCESS || consumed != stream.size() || produced != size) return std::nullopt;
  return out;
}

// `error` must be empty on entry, since any text in it at the end counts as a refusal.
std::optional<LibpngImage> read_with_libpng(const Bytes& file, std::string& error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, keep_error, keep_warning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "libpng could not start";
    return std::nullopt;
  }
  MemoryInput input{&file, 0};
  png_set_read_fn(png, &input, read_memory);
  // Lives outside libpng_read, so a jump there skips no destructor and partly filled vectors are
  // still released.
  LibpngImage image;
  const bool read = libpng_read(png, info, image);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!read && error.empty()) error = "not an 8-bit, non-interlaced indexed image";
  // Tested only after a clean read, when libpng has consumed the file through IEND.
  if (error.empty() && input.at != file.size()) error = "bytes after IEND";
  if (!error.empty()) return std::nullopt;
  return image;
}

std::optional<ShellResult> run_pngcheck(const std::string& path) {
  const std::string pngcheck = DORVASK_PNGCHECK;
  if (pngcheck.empty()) return std::nullopt;
  return run_shell("'" + pngcheck + "' '" + path + "'");
}

void expect_indexed_png(const Bytes& file, std::uint32_t width, std::uint32_t height, const Bytes& indices,
                        const Bytes& palette, std::optional<std::uint8_t> transparent) {
  // Exactly these chunks, in this order, every CRC right.
  const std::vector<PngChunk> chunks = png_chunks(file);
  std::string types;
  for (const PngChunk& chunk : chunks) {
    EXPECT_TRUE(chunk.crc_matches) << chunk.type << " CRC";
    // Consecutive IDAT chunks count as one: IHDR PLTE IDAT IDAT IEND becomes "IHDR PLTE IDAT
    // IEND". An IDAT after some other chunk is listed again and fails the comparison.
    if (types.empty() || chunk.type != "IDAT" || types.substr(types.size() - 4) != "IDAT") {
      types += (types.empty() ? "" : " ") + chunk.type;
    }
  }
  // A mismatch leaves the function here, so chunks[0] below exists and is the IHDR.
  ASSERT_EQ(types, transparent ? "IHDR PLTE tRNS IDAT IEND" : "IHDR PLTE IDAT IEND");
  EXPECT_EQ(chunks[0].data.size(), 13u);
  EXPECT_EQ(Bytes(chunks[0].data.begin() + 8, chunks[0].data.end()), Bytes(kIndexedIhdrTail, kIndexedIhdrTail + 5));

  // One of PNG's five filter types before every row.
  const std::optional<Bytes> rows = inflate_idat(file, (std::size_t{width} + 1) * height);
  EXPECT_TRUE(rows.has_value()) << "IDAT is not one zlib stream of the rows";
  if (rows) {
    for (std::uint32_t y = 0; y < height; ++y) {
      if ((*rows)[std::size_t{y} * (width + 1)] > 4) {
        ADD_FAILURE() << "row " << y << " has filter type " << int{(*rows)[std::size_t{y} * (width + 1)]};
        break;
      }
    }
  }

  Bytes alpha;
  if (transparent) {
    // Entries beyond the end of tRNS are opaque, so the list stops at the transparent one: index 2
    // gives 255, 255, 0.
    alpha.assign(std::size_t{*transparent} + 1, 255);
    alpha.back() = 0;
  }
  // A refusal by libspng becomes a test failure instead of ending the test, so libpng still gets
  // its turn.
  try {
    const IndexedPng image = read_indexed_png(file);
    EXPECT_EQ(image.width, width) << "libspng";
    EXPECT_EQ(image.height, height) << "libspng";
    EXPECT_TRUE(image.palette == palette) << "libspng: palette differs";
    EXPECT_TRUE(image.alpha == alpha) << "libspng: tRNS differs";
    EXPECT_TRUE(image.indices == indices) << "libspng: indices differ";
  } catch (const std::runtime_error& refused) {
    ADD_FAILURE() << "libspng: " << refused.what();
  }
  std::string error;
  const std::optional<LibpngImage> image = read_with_libpng(file, error);
  ASSERT_TRUE(image.has_value()) << "libpng: " << error;
  EXPECT_EQ(image->width, width) << "libpng";
  EXPECT_EQ(image->height, height) << "libpng";
  EXPECT_TRUE(image->palette == palette) << "libpng: palette differs";
  EXPECT_EQ(image->alpha.value_or(Bytes{}), alpha) << "libpng: tRNS differs";
  EXPECT_TRUE(image->indices == indices) << "libpng: indices differ";
}

void expect_pngcheck_ok(const std::string& path) {
  const std::optional<ShellResult> checked = run_pngcheck(path);
  // GTEST_SKIP returns from this function, so `checked` holds a result below.
  if (!checked) GTEST_SKIP() << "pngcheck is not installed";
  EXPECT_EQ(checked->status, 0) << checked->output;
  EXPECT_EQ(checked->output.rfind("OK: ", 0), 0u) << checked->output;
}

}  // namespace dorvask::test
