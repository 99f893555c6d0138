// PNG pictures through libpng (where the quick reader, png_fast.cpp, has
// declined them): every colour type and bit depth, interlaced or not, with
// libpng's image and chunk limits set. Indexed pictures keep their indices
// and their palette; all others arrive as Rgba, 16-bit samples rounded to 8
// bits. No colour management: samples are taken as stored.
//
// libpng reports errors by a long jump. Every call into it is made from
// `guarded`, whose frame holds nothing with a destructor, and the error
// text is kept in the reader until the reader turns it into an Error.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "core/bytes.hpp"
#include "core/limits.hpp"
#include "core/png_format.hpp"
#include "input/picture_input.hpp"

namespace dorvask {

namespace {

constexpr int kAdam7Passes = 7;

// libpng's texts: the error, and the last warning before it, which often
// says what the error only sums up (an IHDR refused for passing the size
// limits, for instance).
struct PngFailure {
  char message[256] = {};
  char warning[256] = {};
};

void on_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings alone (a damaged ancillary chunk, which libpng then drops) do not
// stop the picture.
void on_warning(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->warning, sizeof failure->warning, "%s", message);
}

// libpng's read function for a PngSource. The source says why it failed
// itself; libpng's text only stops the picture.
void read_source(png_structp png, png_bytep data, size_t length) {
  if (!static_cast<PngSource*>(png_get_io_ptr(png))->read(data, length)) png_error(png, "the stream broke off");
}

template <typename Step>
bool guarded(png_structp png, Step step) {
  if (setjmp(png_jmpbuf(png))) return false;
  step();
  return true;
}

// The rounded v x 255 / 65535 of a big-endian 16-bit sample.
std::uint8_t eight_bits(const png_byte* sample) {
  const std::uint32_t v = load_be16(sample);
  return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
}

class PngPicture final : public PictureReader {
 public:
  PngPicture(std::shared_ptr<std::FILE> file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}
  PngPicture(PngSource& source, std::string path) : source_(&source), path_(std::move(path)) {}
  ~PngPicture() override {
    if (png_ != nullptr) png_destroy_read_struct(&png_, info_ptr_ != nullptr ? &info_ptr_ : nullptr, nullptr);
  }

  Error start() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure_, on_error, on_warning);
    if (png_ == nullptr) return message::out_of_memory();
    if (!guarded(png_, [this] { info_ptr_ = png_create_info_struct(png_); }) || info_ptr_ == nullptr) return failed();
    if (!guarded(png_, [this] { read_header(); })) return failed();
    return {};
  }

  Error next_row(PictureRow& row) override {
    while (pass_ < passes_ && row_in_pass_ >= rows_in_pass()) {
      ++pass_;
      row_in_pass_ = 0;
    }
    if (pass_ >= passes_) {
      if (!finished_) {
        finished_ = true;
        if (!guarded(png_, [this] { png_read_end(png_, nullptr); })) return failed();
      }
      row = PictureRow{};
      return {};
    }
    if (!guarded(png_, [this] { png_read_row(png_, raw_.data(), nullptr); })) return failed();
    row.y = interlaced() ? PNG_ROW_FROM_PASS_ROW(row_in_pass_, pass_) : row_in_pass_;
    row.x0 = interlaced() ? PNG_PASS_START_COL(pass_) : 0;
    row.step = interlaced() ? 1u << PNG_PASS_COL_SHIFT(pass_) : 1;
    row.count = interlaced() ? PNG_PASS_COLS(info_.width, pass_) : info_.width;
    row.pixels = convert(row.count);
    ++row_in_pass_;
    return {};
  }

 private:
  Error failed() const {
    std::string reason = failure_.message;
    if (failure_.warning[0] != '\0') reason += std::string(" (") + failure_.warning + ")";
    return message::picture_png(path_, std::move(reason));
  }

  bool interlaced() const { return passes_ > 1; }
  std::uint32_t rows_in_pass() const {
    if (!interlaced()) return info_.height;
    return PNG_PASS_COLS(info_.width, pass_) == 0 ? 0 : PNG_PASS_ROWS(info_.height, pass_);
  }

  // Runs under libpng's error jump: only plain values live here.
  void read_header() {
    if (source_ != nullptr) {
      png_set_read_fn(png_, source_, read_source);
    } else {
      png_init_io(png_, file_.get());
    }
    png_set_sig_bytes(png_, 8);
    png_set_user_limits(png_, kMaxPictureSide, kMaxPictureSide);
    png_set_chunk_malloc_max(png_, kPngChunkMemory);
    png_set_chunk_cache_max(png_, kPngChunkCount);
    png_read_info(png_, info_ptr_);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    png_get_IHDR(png_, info_ptr_, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    info_.width = width;
    info_.height = height;
    info_.format = PictureFormat::png;
    info_.indexed = colour == PNG_COLOR_TYPE_PALETTE;
    sixteen_ = depth == 16;
    passes_ = interlace == PNG_INTERLACE_NONE ? 1 : kAdam7Passes;

    const bool has_trns = png_get_valid(png_, info_ptr_, PNG_INFO_tRNS) != 0;
    if (info_.indexed) {
      png_colorp entries = nullptr;
      int count = 0;
      png_get_PLTE(png_, info_ptr_, &entries, &count);
      png_bytep alpha = nullptr;
      int alphas = 0;
      if (has_trns) png_get_tRNS(png_, info_ptr_, &alpha, &alphas, nullptr);
      info_.palette.resize(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) {
        info_.palette[static_cast<std::size_t>(i)] = {entries[i].red, entries[i].green, entries[i].blue,
                                                      i < alphas ? alpha[i] : png_byte{255}};
      }
      png_set_packing(png_);  // 1, 2 and 4-bit indices as one byte each
    } else {
      if ((colour & PNG_COLOR_MASK_COLOR) == 0) {
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
        png_set_gray_to_rgb(png_);
      }
      if (has_trns) {
        png_set_tRNS_to_alpha(png_);
      } else if ((colour & PNG_COLOR_MASK_ALPHA) == 0) {
        png_set_add_alpha(png_, 0xFFFF, PNG_FILLER_AFTER);
      }
    }
    png_read_update_info(png_, info_ptr_);
    raw_.resize(png_get_rowbytes(png_, info_ptr_));
  }

  // The row as the reader's callers take it: indices, or 8-bit Rgba.
  std::span<const std::uint8_t> convert(std::uint32_t count) {
    if (info_.indexed || !sixteen_) {
      return std::span<const std::uint8_t>(raw_).first(static_cast<std::size_t>(count) * (info_.indexed ? 1 : 4));
    }
    rgba_.resize(std::size_t{count} * 4);
    for (std::size_t i = 0; i < count; ++i) {
      const png_byte* sample = raw_.data() + 8 * i;
      for (std::size_t c = 0; c < 3; ++c) rgba_[4 * i + c] = eight_bits(sample + 2 * c);
      const bool clear = sample[6] == 0 && sample[7] == 0;
      rgba_[4 * i + 3] = clear ? 0 : std::max<std::uint8_t>(1, eight_bits(sample + 6));
    }
    return rgba_;
  }

  std::shared_ptr<std::FILE> file_;  // closed with the last reader that holds it
  PngSource* source_ = nullptr;      // in place of the file
  std::string path_;
  PngFailure failure_;
  png_structp png_ = nullptr;
  png_infop info_ptr_ = nullptr;
  bool sixteen_ = false;
  int passes_ = 1;
  int pass_ = 0;
  std::uint32_t row_in_pass_ = 0;
  bool finished_ = false;
  std::vector<png_byte> raw_;
  std::vector<std::uint8_t> rgba_;
};

}  // namespace

Result<std::unique_ptr<PictureReader>> open_png_stream(PngSource& source, const std::string& path) {
  auto picture = std::make_unique<PngPicture>(source, path);
  if (Error error = picture->start()) return error;
  return std::unique_ptr<PictureReader>(std::move(picture));
}

// The file's bytes from where it stands, for the quick reader.
class FileSource final : public PngSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  bool read(std::uint8_t* data, std::size_t size) override { return std::fread(data, 1, size, file_) == size; }

 private:
  std::FILE* file_;
};

Result<std::unique_ptr<PictureReader>> open_png_picture(std::FILE* file, const std::string& path) {
  // The quick reader first. Where it declines, or finds the image data
  // damaged after it has given some rows, libpng reads the file again from
  // its first chunk, as if the quick reader had never looked.
  const std::shared_ptr<std::FILE> shared(file, FileCloser{});
  PngFallback libpng = [shared, path]() -> Result<std::unique_ptr<PictureReader>> {
    std::clearerr(shared.get());
    if (std::fseek(shared.get(), static_cast<long>(kPngSignature.size()), SEEK_SET) != 0) {
      return message::picture_read(errno, path);
    }
    auto picture = std::make_unique<PngPicture>(shared, path);
    if (Error error = picture->start()) return error;
    return std::unique_ptr<PictureReader>(std::move(picture));
  };
  FileSource source(file);
  if (std::unique_ptr<PictureReader> fast = open_png_fast(source, libpng)) return fast;
  return libpng();
}

}  // namespace dorvask
