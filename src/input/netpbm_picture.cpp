// Binary netpbm pictures of maxval 255: PGM (P5), PPM (P6) and PAM (P7 of
// depth 1 to 4: grey, grey and alpha, RGB, RGB and alpha), one picture per
// file.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/limits.hpp"
#include "input/picture_input.hpp"

namespace dorvask {

namespace {

constexpr int kMaxval = 255;
// Header numbers longer than this are no size a picture can have.
constexpr int kMaxDigits = 9;

struct NetpbmHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int depth = 0;
  int maxval = 0;
};

class HeaderReader {
 public:
  explicit HeaderReader(std::FILE* file) : file_(file) {}

  // White space and comments, which run to the end of their line.
  void skip_space() {
    for (int c = peek(); c != EOF; c = peek()) {
      if (c == '#') {
        while (c != EOF && c != '\n') c = take();
      } else if (std::isspace(c)) {
        take();
      } else {
        break;
      }
    }
  }

  std::optional<std::uint32_t> number() {
    skip_space();
    std::uint32_t value = 0;
    int digits = 0;
    while (std::isdigit(peek()) && digits < kMaxDigits) {
      value = value * 10 + static_cast<std::uint32_t>(take() - '0');
      ++digits;
    }
    // A number is a token of its own: white space or a comment ends it.
    if (digits == 0 || !at_separator()) return std::nullopt;
    return value;
  }

  // Whether the next byte ends a token: white space, or a comment's start.
  bool at_separator() {
    const int c = peek();
    return c != EOF && (std::isspace(c) || c == '#');
  }

  // The rest of a PAM header line holds nothing but blanks.
  bool end_of_line() {
    int c = take();
    while (c == ' ' || c == '\t' || c == '\r') c = take();
    return c == '\n';
  }

  std::string word() {
    skip_space();
    std::string text;
    while (peek() != EOF && !std::isspace(peek()) && text.size() < 64) text += static_cast<char>(take());
    return text;
  }

  // The single white-space byte that ends the header.
  bool end_of_header() { return std::isspace(take()) != 0; }

 private:
  int peek() {
    const int c = std::getc(file_);
    if (c != EOF) std::ungetc(c, file_);
    return c;
  }
  int take() { return std::getc(file_); }

  std::FILE* file_;
};

std::optional<NetpbmHeader> read_pnm_header(HeaderReader& in, int depth) {
  NetpbmHeader header;
  header.depth = depth;
  // The magic number is a token too.
  if (!in.at_separator()) return std::nullopt;
  const auto width = in.number();
  const auto height = in.number();
  const auto maxval = in.number();
  if (!width || !height || !maxval || !in.end_of_header()) return std::nullopt;
  header.width = *width;
  header.height = *height;
  header.maxval = static_cast<int>(*maxval);
  return header;
}

// The tuple types a PAM file may name, with the depth each has; the
// black-and-white ones hold maxval 1, which is refused later like any
// maxval but 255.
struct TupleType {
  const char* name;
  int depth;
};
constexpr TupleType kTupleTypes[] = {
    {"BLACKANDWHITE", 1},       {"GRAYSCALE", 1},       {"RGB", 3},
    {"BLACKANDWHITE_ALPHA", 2}, {"GRAYSCALE_ALPHA", 2}, {"RGB_ALPHA", 4},
};

// Each header line is one keyword and its value, or a comment; the tuple
// type, where given, is one the format defines, and agrees with the depth.
std::optional<NetpbmHeader> read_pam_header(HeaderReader& in) {
  NetpbmHeader header;
  bool seen[4] = {};
  int tuple_depth = 0;
  // The magic number stands on a line of its own.
  if (!in.end_of_line()) return std::nullopt;
  while (true) {
    const std::string key = in.word();
    if (key == "ENDHDR") {
      if (!in.end_of_line()) return std::nullopt;
      break;
    }
    if (key == "TUPLTYPE") {
      if (tuple_depth != 0) return std::nullopt;
      const std::string name = in.word();
      const auto known = std::find_if(std::begin(kTupleTypes), std::end(kTupleTypes),
                                      [&](const TupleType& type) { return name == type.name; });
      if (known == std::end(kTupleTypes) || !in.end_of_line()) return std::nullopt;
      tuple_depth = known->depth;
      continue;
    }
    const char* const keys[] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
    int which = 0;
    while (which < 4 && key != keys[which]) ++which;
    if (which == 4 || seen[which]) return std::nullopt;
    const auto value = in.number();
    if (!value || !in.end_of_line()) return std::nullopt;
    seen[which] = true;
    switch (which) {
      case 0:
        header.width = *value;
        break;
      case 1:
        header.height = *value;
        break;
      case 2:
        header.depth = static_cast<int>(*value);
        break;
      default:
        header.maxval = static_cast<int>(*value);
        break;
    }
  }
  if (!seen[0] || !seen[1] || !seen[2] || !seen[3]) return std::nullopt;
  if (tuple_depth != 0 && tuple_depth != header.depth) return std::nullopt;
  return header;
}

class NetpbmPicture final : public PictureReader {
 public:
  NetpbmPicture(std::FILE* file, std::string path, const NetpbmHeader& header)
      : file_(file), path_(std::move(path)), depth_(header.depth) {
    info_.width = header.width;
    info_.height = header.height;
    info_.format = PictureFormat::netpbm;
    raw_.resize(std::size_t{header.width} * static_cast<std::size_t>(depth_));
    // RGB rows go out as read; the others are widened to Rgba.
    if (depth_ != 3) rgba_.resize(std::size_t{header.width} * 4);
  }

  Error next_row(PictureRow& row) override {
    if (y_ == info_.height) {
      row = PictureRow{};
      if (std::getc(file_.get()) != EOF) return message::picture_trailing(path_);
      if (std::ferror(file_.get())) return message::picture_read(errno, path_);
      return {};
    }
    if (std::fread(raw_.data(), 1, raw_.size(), file_.get()) != raw_.size()) {
      if (std::ferror(file_.get())) return message::picture_read(errno, path_);
      return message::picture_short(path_);
    }
    if (depth_ == 3) {
      row = PictureRow{y_++, 0, 1, info_.width, raw_, 3};
      return {};
    }
    // One loop per depth: grey, grey and alpha, RGBA.
    const std::uint8_t* p = raw_.data();
    std::uint8_t* q = rgba_.data();
    const std::size_t width = info_.width;
    switch (depth_) {
      case 1:
        for (std::size_t x = 0; x < width; ++x, q += 4) {
          q[0] = q[1] = q[2] = p[x];
          q[3] = 255;
        }
        break;
      case 2:
        for (std::size_t x = 0; x < width; ++x, p += 2, q += 4) {
          q[0] = q[1] = q[2] = p[0];
          q[3] = p[1];
        }
        break;
      default:
        std::memcpy(q, p, 4 * width);
        break;
    }
    row = PictureRow{y_++, 0, 1, info_.width, rgba_};
    return {};
  }

 private:
  FileHandle file_;
  std::string path_;
  int depth_;
  std::uint32_t y_ = 0;
  std::vector<std::uint8_t> raw_;
  std::vector<std::uint8_t> rgba_;
};

}  // namespace

Result<std::unique_ptr<PictureReader>> open_netpbm_picture(std::FILE* file, const std::string& path, char kind) {
  FileHandle owned(file);
  HeaderReader in(file);
  const std::optional<NetpbmHeader> header =
      kind == '7' ? read_pam_header(in) : read_pnm_header(in, kind == '5' ? 1 : 3);
  if (!header) {
    if (std::ferror(file)) return message::picture_read(errno, path);
    return message::picture_netpbm_header(path);
  }
  if (header->maxval != kMaxval) return message::picture_maxval(path, header->maxval);
  if (header->depth < 1 || header->depth > 4) return message::picture_depth(path, header->depth);
  if (header->width == 0 || header->height == 0 || header->width > kMaxPictureSide ||
      header->height > kMaxPictureSide) {
    return message::picture_size_range(path, header->width, header->height);
  }
  return std::unique_ptr<PictureReader>(std::make_unique<NetpbmPicture>(owned.release(), path, *header));
}

}  // namespace dorvask
