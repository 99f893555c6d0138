// Animated PNG pictures: every frame of an acTL/fcTL/fdAT file composed onto
// the canvas as the APNG rules say (each frame's region, its blend operation
// SOURCE or OVER, and its dispose operation NONE, BACKGROUND or PREVIOUS
// before the next frame), so that an editor may save an animation with
// frames of any region. Each frame shown must cover the whole picture: a
// pixel no frame's region has reached is an error, not transparency.
//
// Each frame's data goes through the PNG reader (libpng, with its limits):
// the frame is handed to it as a PNG stream of its own, the picture's IHDR
// with the frame's size, the PLTE and tRNS, its IDAT or fdAT data as IDAT
// chunks and an IEND, made as libpng asks for the bytes. The file is read
// once, chunk by chunk, every chunk's CRC checked, and the canvas grows a
// row at a time as frames paint rows, so memory follows what the file
// delivers and not the size its header promises.
//
// An indexed animation keeps its indices: where every pixel of a composed
// frame holds one of the palette's indices, the frame is given as indices
// with the PLTE; otherwise (truecolour, cleared to transparency, or partly
// transparent pixels blended over others) as Rgba.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "core/limits.hpp"
#include "core/png_format.hpp"
#include "input/picture_input.hpp"

namespace dorvask {

namespace {

// PNG's own bound on a chunk's length.
using png::kMaxChunkLength;
constexpr std::uint32_t kIhdrLength = png::kIhdrSize;
constexpr std::uint32_t kActlLength = 8;
constexpr std::uint32_t kFctlLength = 26;
constexpr std::uint32_t kMaxPlteLength = png::kMaxPlteSize;
constexpr std::uint32_t kMaxTrnsLength = 256;

constexpr std::uint8_t kDisposeNone = 0;
constexpr std::uint8_t kDisposeBackground = 1;
constexpr std::uint8_t kDisposePrevious = 2;
constexpr std::uint8_t kBlendSource = 0;

// A canvas pixel: not yet reached by any frame's region; one of the
// palette's indices; transparent black (cleared, or a fully transparent
// truecolour pixel); or a colour that is no index.
enum PixelState : std::uint8_t { kUncovered = 0, kIndexed, kClear, kColour };

using png::ChunkHead;

struct FrameControl {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint8_t dispose = kDisposeNone;
  std::uint8_t blend = kBlendSource;
};

std::uint32_t crc_of(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const auto part = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    crc = static_cast<std::uint32_t>(::crc32(crc, data, part));
    data += part;
    size -= part;
  }
  return crc;
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A whole chunk, its CRC computed.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, crc_of(0, out.data() + start, out.size() - start));
}

class ApngPicture final : public PictureReader, private PngSource {
 public:
  ApngPicture(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}

  // Reads the chunks before the image data and composes the first frame.
  Error start() {
    ChunkHead head;
    if (Error error = next_head(head)) return error;
    if (!head.is("IHDR") || head.length != kIhdrLength) return damaged("IHDR is not the first chunk");
    ihdr_.resize(kIhdrLength);
    if (Error error = chunk_data(ihdr_.data(), kIhdrLength)) return error;
    if (Error error = chunk_end(head)) return error;
    info_.width = load_be32(ihdr_.data());
    info_.height = load_be32(ihdr_.data() + 4);
    info_.format = PictureFormat::png;
    if (info_.width == 0 || info_.height == 0 || info_.width > kMaxPictureSide || info_.height > kMaxPictureSide) {
      return message::picture_size_range(path_, info_.width, info_.height);
    }
    std::optional<FrameControl> default_frame;
    while (true) {
      if (Error error = next_head(head)) return error;
      if (head.is("IDAT")) break;
      if (head.is("PLTE") || head.is("tRNS")) {
        std::vector<std::uint8_t>& data = head.is("PLTE") ? plte_ : trns_;
        const std::uint32_t most = head.is("PLTE") ? kMaxPlteLength : kMaxTrnsLength;
        if (head.length > most || !data.empty()) return damaged("a " + head.name() + " chunk PNG does not allow");
        data.resize(head.length);
        if (Error error = chunk_data(data.data(), data.size())) return error;
        if (Error error = chunk_end(head)) return error;
      } else if (head.is("acTL")) {
        if (frames_ != 0 || head.length != kActlLength) return damaged("a second or damaged acTL chunk");
        std::uint8_t data[kActlLength];
        if (Error error = chunk_data(data, sizeof data)) return error;
        if (Error error = chunk_end(head)) return error;
        frames_ = load_be32(data);
        if (frames_ == 0) return damaged("acTL declares no frames");
      } else if (head.is("fcTL")) {
        if (default_frame) return damaged("two fcTL chunks before the image data");
        FrameControl control;
        if (Error error = frame_control(head, control)) return error;
        if (control.x != 0 || control.y != 0 || control.width != info_.width || control.height != info_.height) {
          return damaged("the first frame, the PNG image, is not the whole picture");
        }
        default_frame = control;
      } else if (Error error = other_chunk(head)) {
        return error;
      }
    }
    if (frames_ == 0) return damaged("no acTL chunk before the image data");
    rows_.resize(info_.height);
    if (default_frame) {
      pending_ = head;
      return draw(*default_frame, "IDAT");
    }
    // The PNG image is not part of the animation.
    while (head.is("IDAT")) {
      if (Error error = skip_data(head.length)) return error;
      if (Error error = chunk_end(head)) return error;
      if (Error error = next_head(head)) return error;
    }
    pending_ = head;
    FrameControl control;
    if (Error error = next_control(control)) return error;
    return draw(control, "fdAT");
  }

  std::uint32_t frame_count() const override { return frames_; }
  bool animated() const override { return true; }

  Error next_row(PictureRow& row) override {
    if (y_ < info_.height) {
      const std::vector<std::uint8_t>& pixels = rows_[y_];
      const std::size_t width = info_.width;
      row.y = y_++;
      row.x0 = 0;
      row.step = 1;
      row.count = info_.width;
      row.pixels = info_.indexed ? std::span<const std::uint8_t>(pixels).first(width)
                                 : std::span<const std::uint8_t>(pixels).subspan(2 * width, 4 * width);
      return {};
    }
    row = PictureRow{};
    if (frame_ + 1 == frames_ && !finished_) {
      finished_ = true;
      return read_to_end();
    }
    return {};
  }

  Error next_frame() override {
    if (frame_ + 1 >= frames_) return {};
    dispose();
    FrameControl control;
    if (Error error = next_control(control)) return error;
    ++frame_;
    return draw(control, "fdAT");
  }

 private:
  Error damaged(const std::string& reason) const { return message::apng_damaged(path_, reason); }

  std::string label() const { return frames_ > 1 ? path_ + " (frame " + std::to_string(frame_) + ")" : path_; }

  // ---- Reading the file, chunk by chunk ----

  Error take(std::uint8_t* data, std::size_t size) {
    if (std::fread(data, 1, size, file_.get()) == size) return {};
    if (std::ferror(file_.get())) return message::picture_read(errno, path_);
    return damaged("the file ends inside a chunk");
  }

  // The next chunk's length and type: the one a frame's data ended at, or
  // the next in the file.
  Error next_head(ChunkHead& head) {
    if (pending_) {
      head = *pending_;
      pending_.reset();
    } else {
      std::uint8_t bytes[8];
      if (Error error = take(bytes, sizeof bytes)) return error;
      head.length = load_be32(bytes);
      std::memcpy(head.type.data(), bytes + 4, 4);
      if (head.length > kMaxChunkLength) return damaged("a chunk's length passes 2147483647");
      for (const char c : head.type) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
          return damaged("a chunk type that is not four letters");
      }
    }
    crc_ = crc_of(0, reinterpret_cast<const std::uint8_t*>(head.type.data()), 4);
    return {};
  }

  Error chunk_data(std::uint8_t* data, std::size_t size) {
    if (Error error = take(data, size)) return error;
    crc_ = crc_of(crc_, data, size);
    return {};
  }

  Error skip_data(std::uint32_t length) {
    std::uint8_t buffer[4096];
    while (length > 0) {
      const std::uint32_t part = std::min<std::uint32_t>(length, sizeof buffer);
      if (Error error = chunk_data(buffer, part)) return error;
      length -= part;
    }
    return {};
  }

  Error chunk_end(const ChunkHead& head) {
    std::uint8_t bytes[4];
    if (Error error = take(bytes, sizeof bytes)) return error;
    if (load_be32(bytes) != crc_) return damaged("the CRC of a " + head.name() + " chunk does not match");
    return {};
  }

  // A chunk that is neither image data nor animation control: skipped, but
  // one whose meaning the picture would need is refused.
  Error other_chunk(const ChunkHead& head) {
    if (head.critical()) return damaged("a " + head.name() + " chunk where none belongs");
    if (head.is("acTL")) return damaged("an acTL chunk after the image data");
    if (Error error = skip_data(head.length)) return error;
    return chunk_end(head);
  }

  Error sequence(const std::uint8_t* bytes) {
    const std::uint32_t number = load_be32(bytes);
    if (number != next_sequence_) {
      return damaged("sequence number " + std::to_string(number) + " where " + std::to_string(next_sequence_) +
                     " is due");
    }
    ++next_sequence_;
    return {};
  }

  Error frame_control(const ChunkHead& head, FrameControl& control) {
    if (head.length != kFctlLength) return damaged("an fcTL chunk of " + std::to_string(head.length) + " bytes");
    std::uint8_t data[kFctlLength];
    if (Error error = chunk_data(data, sizeof data)) return error;
    if (Error error = chunk_end(head)) return error;
    if (Error error = sequence(data)) return error;
    if (++controls_ > frames_) {
      return damaged("more frames than the " + std::to_string(frames_) + " that acTL declares");
    }
    control.width = load_be32(data + 4);
    control.height = load_be32(data + 8);
    control.x = load_be32(data + 12);
    control.y = load_be32(data + 16);
    control.dispose = data[24];
    control.blend = data[25];
    const std::string frame = "frame " + std::to_string(controls_ - 1);
    if (control.width == 0 || control.height == 0 || std::uint64_t{control.x} + control.width > info_.width ||
        std::uint64_t{control.y} + control.height > info_.height) {
      return damaged(frame + "'s region of " + std::to_string(control.width) + " x " + std::to_string(control.height) +
                     " at x " + std::to_string(control.x) + ", y " + std::to_string(control.y) +
                     " is not inside the picture");
    }
    if (control.dispose > kDisposePrevious)
      return damaged(frame + " has dispose operation " + std::to_string(control.dispose));
    if (control.blend > 1) return damaged(frame + " has blend operation " + std::to_string(control.blend));
    return {};
  }

  // The next frame's fcTL, past the chunks that do not matter.
  Error next_control(FrameControl& control) {
    while (true) {
      ChunkHead head;
      if (Error error = next_head(head)) return error;
      if (head.is("fcTL")) return frame_control(head, control);
      if (head.is("IEND")) {
        return damaged("the file ends after " + std::to_string(controls_) + " of the " + std::to_string(frames_) +
                       " frames acTL declares");
      }
      if (head.is("fdAT") || head.is("IDAT")) return damaged("an " + head.name() + " chunk without its fcTL");
      if (Error error = other_chunk(head)) return error;
    }
  }

  // After the last frame: nothing but chunks that do not matter, then IEND.
  Error read_to_end() {
    while (true) {
      ChunkHead head;
      if (Error error = next_head(head)) return error;
      if (head.is("IEND")) return chunk_end(head);
      if (head.is("fcTL")) {
        return damaged("more frames than the " + std::to_string(frames_) + " that acTL declares");
      }
      if (head.is("fdAT") || head.is("IDAT")) return damaged("an " + head.name() + " chunk without its fcTL");
      if (Error error = other_chunk(head)) return error;
    }
  }

  // ---- A frame's PNG stream, for libpng ----

  bool read(std::uint8_t* data, std::size_t size) override {
    while (size > 0) {
      if (given_ < stream_.size()) {
        const std::size_t n = std::min(size, stream_.size() - given_);
        std::memcpy(data, stream_.data() + given_, n);
        given_ += n;
        data += n;
        size -= n;
      } else if (data_left_ > 0) {
        const std::size_t n = std::min<std::size_t>(size, data_left_);
        if (Error error = chunk_data(data, n)) return fail(error);
        out_crc_ = crc_of(out_crc_, data, n);
        data_left_ -= static_cast<std::uint32_t>(n);
        data += n;
        size -= n;
      } else if (in_data_) {
        in_data_ = false;
        if (Error error = chunk_end(data_head_)) return fail(error);
        restart_stream();
        put_be32(stream_, out_crc_);
      } else if (ended_) {
        return fail(damaged("a frame's data goes on past its end"));
      } else {
        ChunkHead head;
        if (Error error = next_head(head)) return fail(error);
        restart_stream();
        if (!head.is(data_type_)) {
          // The frame's data ends: the chunk is the next one of the file.
          pending_ = head;
          ended_ = true;
          put_chunk(stream_, "IEND", {});
          continue;
        }
        std::uint32_t length = head.length;
        if (head.is("fdAT")) {
          std::uint8_t number[4];
          if (length < 4) return fail(damaged("an fdAT chunk without its sequence number"));
          if (Error error = chunk_data(number, 4)) return fail(error);
          if (Error error = sequence(number)) return fail(error);
          length -= 4;
        }
        data_head_ = head;
        in_data_ = true;
        data_left_ = length;
        put_be32(stream_, length);
        stream_.insert(stream_.end(), {'I', 'D', 'A', 'T'});
        out_crc_ = crc_of(0, stream_.data() + 4, 4);
      }
    }
    return true;
  }

  bool fail(Error error) {
    if (!source_error_) source_error_ = std::move(error);
    return false;
  }

  void restart_stream() {
    stream_.clear();
    given_ = 0;
  }

  // ---- Composing ----

  std::uint8_t* row_at(std::uint32_t y) {
    std::vector<std::uint8_t>& row = rows_[y];
    // index, state, then Rgba for each pixel; zero is uncovered.
    if (row.empty()) row.resize(std::size_t{info_.width} * 6, 0);
    return row.data();
  }

  Error draw(FrameControl control, const char* data_type) {
    // A first frame's PREVIOUS means the canvas as it starts: cleared.
    if (frame_ == 0 && control.dispose == kDisposePrevious) control.dispose = kDisposeBackground;
    control_ = control;
    std::vector<std::uint8_t> ihdr = ihdr_;
    std::vector<std::uint8_t> size;
    put_be32(size, control.width);
    put_be32(size, control.height);
    std::copy(size.begin(), size.end(), ihdr.begin());
    restart_stream();
    put_chunk(stream_, "IHDR", ihdr);
    if (!plte_.empty()) put_chunk(stream_, "PLTE", plte_);
    if (!trns_.empty()) put_chunk(stream_, "tRNS", trns_);
    data_type_ = data_type;
    in_data_ = false;
    ended_ = false;
    data_left_ = 0;
    source_error_ = Error{};
    saved_.clear();
    if (control.dispose == kDisposePrevious) saved_.resize(control.height);

    const std::string name = label();
    Result<std::unique_ptr<PictureReader>> opened = open_png_stream(*this, name);
    if (!opened.ok()) return source_error_ ? std::move(source_error_) : opened.error();
    PictureReader& frame = *opened.value();
    const PictureInfo& info = frame.info();
    palette_ = info.palette;
    while (true) {
      PictureRow row;
      if (Error error = frame.next_row(row)) return source_error_ ? std::move(source_error_) : std::move(error);
      if (row.count == 0) break;
      if (Error error = paint(info, row, name)) return error;
    }
    if (!ended_) return damaged("a frame's data goes on past its end");
    return finish_frame(info.indexed);
  }

  Error paint(const PictureInfo& info, const PictureRow& row, const std::string& name) {
    const std::uint32_t y = control_.y + row.y;
    std::uint8_t* const pixels = row_at(y);
    const std::size_t width = info_.width;
    std::uint8_t* const index = pixels;
    std::uint8_t* const state = pixels + width;
    std::uint8_t* const rgba = pixels + 2 * width;
    if (!saved_.empty() && saved_[row.y].empty()) {
      // Kept as the frame first paints the row, to put back after it.
      std::vector<std::uint8_t>& saved = saved_[row.y];
      const std::size_t x = control_.x;
      const std::size_t w = control_.width;
      saved.insert(saved.end(), index + x, index + x + w);
      saved.insert(saved.end(), state + x, state + x + w);
      saved.insert(saved.end(), rgba + 4 * x, rgba + 4 * (x + w));
    }
    for (std::uint32_t i = 0; i < row.count; ++i) {
      const std::uint32_t x = control_.x + row.x0 + i * row.step;
      Rgba colour{};
      int own = -1;
      if (info.indexed) {
        own = row.pixels[i];
        if (static_cast<std::size_t>(own) >= palette_.size()) {
          return message::picture_bad_index(name, x, y, own, static_cast<std::int64_t>(palette_.size()));
        }
        colour = palette_[static_cast<std::size_t>(own)];
      } else {
        std::memcpy(colour.data(), row.pixels.data() + 4 * std::size_t{i}, 4);
      }
      std::uint8_t* const at = rgba + 4 * std::size_t{x};
      const bool empty = state[x] == kUncovered || state[x] == kClear || at[3] == 0;
      if (control_.blend == kBlendSource || colour[3] == 255 || empty) {
        std::memcpy(at, colour.data(), 4);
        index[x] = own >= 0 ? static_cast<std::uint8_t>(own) : 0;
        state[x] = own >= 0 ? kIndexed : (colour[3] == 0 ? kClear : kColour);
      } else if (colour[3] != 0) {
        // A partly transparent pixel over another, by the APNG rules'
        // arithmetic: no index has the result.
        const std::uint32_t u = colour[3] * 255u;
        const std::uint32_t v = (255u - colour[3]) * at[3];
        const std::uint32_t all = u + v;
        for (int c = 0; c < 3; ++c) at[c] = static_cast<std::uint8_t>((colour[c] * u + at[c] * v) / all);
        at[3] = static_cast<std::uint8_t>(all / 255);
        state[x] = kColour;
      }
    }
    return {};
  }

  // The frame as composed: every pixel covered, given as indices where
  // every one is an index.
  Error finish_frame(bool indexed) {
    const std::size_t width = info_.width;
    bool all_indexed = indexed;
    for (std::uint32_t y = 0; y < info_.height; ++y) {
      if (rows_[y].empty()) return message::apng_uncovered(path_, frame_, 0, y);
      const std::uint8_t* const state = rows_[y].data() + width;
      for (std::size_t x = 0; x < width; ++x) {
        if (state[x] == kUncovered) return message::apng_uncovered(path_, frame_, static_cast<std::int64_t>(x), y);
        all_indexed = all_indexed && state[x] == kIndexed;
      }
    }
    info_.indexed = all_indexed;
    info_.palette = all_indexed ? palette_ : std::vector<Rgba>{};
    y_ = 0;
    return {};
  }

  // The frame's dispose operation, before the next frame is drawn.
  void dispose() {
    const std::size_t width = info_.width;
    const std::size_t x = control_.x;
    const std::size_t w = control_.width;
    for (std::uint32_t dy = 0; dy < control_.height; ++dy) {
      std::vector<std::uint8_t>& row = rows_[control_.y + dy];
      if (row.empty()) continue;
      if (control_.dispose == kDisposeBackground) {
        std::memset(row.data() + x, 0, w);
        std::memset(row.data() + width + x, kClear, w);
        std::memset(row.data() + 2 * width + 4 * x, 0, 4 * w);
      } else if (control_.dispose == kDisposePrevious && !saved_[dy].empty()) {
        const std::uint8_t* const saved = saved_[dy].data();
        std::memcpy(row.data() + x, saved, w);
        std::memcpy(row.data() + width + x, saved + w, w);
        std::memcpy(row.data() + 2 * width + 4 * x, saved + 2 * w, 4 * w);
      }
    }
  }

  FileHandle file_;
  std::string path_;
  std::vector<std::uint8_t> ihdr_;
  std::vector<std::uint8_t> plte_;
  std::vector<std::uint8_t> trns_;
  std::uint32_t frames_ = 0;    // acTL's count
  std::uint32_t controls_ = 0;  // fcTL chunks read
  std::uint32_t next_sequence_ = 0;
  std::uint32_t crc_ = 0;  // of the chunk being read
  std::optional<ChunkHead> pending_;
  bool finished_ = false;

  // The frame being drawn and given.
  std::uint32_t frame_ = 0;
  FrameControl control_;
  std::vector<Rgba> palette_;
  std::vector<std::vector<std::uint8_t>> rows_;   // the canvas, a row once painted
  std::vector<std::vector<std::uint8_t>> saved_;  // for PREVIOUS, a row of the region once painted
  std::uint32_t y_ = 0;

  // The frame's PNG stream as handed to libpng.
  std::vector<std::uint8_t> stream_;
  std::size_t given_ = 0;
  const char* data_type_ = "IDAT";
  ChunkHead data_head_;
  bool in_data_ = false;
  std::uint32_t data_left_ = 0;
  std::uint32_t out_crc_ = 0;
  bool ended_ = false;
  Error source_error_;
};

}  // namespace

std::optional<std::uint32_t> animation_frames(std::FILE* file) {
  while (true) {
    std::uint8_t head[8];
    if (std::fread(head, 1, sizeof head, file) != sizeof head) return std::nullopt;
    const std::uint32_t length = load_be32(head);
    const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
    if (length > kMaxChunkLength || type == "IDAT" || type == "IEND") return std::nullopt;
    if (type == "acTL") {
      std::uint8_t data[4];
      if (length != kActlLength || std::fread(data, 1, sizeof data, file) != sizeof data) return std::nullopt;
      return load_be32(data);
    }
    // Past the data and the CRC, in a long of 32 bits too.
    if (length > static_cast<std::uint32_t>(LONG_MAX) - 4 ||
        std::fseek(file, static_cast<long>(length + 4), SEEK_CUR) != 0) {
      return std::nullopt;
    }
  }
}

Result<std::unique_ptr<PictureReader>> open_apng_picture(std::FILE* file, const std::string& path) {
  auto picture = std::make_unique<ApngPicture>(file, path);
  if (Error error = picture->start()) return error;
  return std::unique_ptr<PictureReader>(std::move(picture));
}

}  // namespace dorvask
