// Animated PNG: every frame of an image in one file that PNG viewers show
// as frame 0 and APNG viewers play, looping forever.
//
// Each frame is written by the PNG writer into memory, so that its rows are
// compressed exactly as a PNG frame's are; the animation is then put
// together from those files' chunks. The first frame's chunks before its
// image data (IHDR, PLTE, tRNS) head the animation, followed by acTL; then
// each frame is an fcTL and its image data, as IDAT chunks for frame 0 (the
// default image, so a viewer without animation shows it) and as fdAT
// chunks (a sequence number before the same data) for the others. Every
// frame covers the whole picture, replaces what was there (blend
// operation SOURCE) and is left in place for the next (dispose operation
// NONE), so each shown frame is exactly that frame's indices.
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "output/formats.hpp"
#include "output/picture_size.hpp"
#include "output/png/png_bytes.hpp"

namespace dorvask {

namespace {

using png::kChunkHead;
using png::kChunkTail;
constexpr std::size_t kSignatureSize = png::kSignature.size();
constexpr std::uint16_t kDelayDenominator = 1000;  // the delay is in milliseconds
constexpr std::uint32_t kLoopForever = 0;
constexpr std::uint8_t kDisposeNone = 0;
constexpr std::uint8_t kBlendSource = 0;

// One chunk of a PNG file the PNG writer made: its type and its data.
struct ChunkView {
  std::string_view type;
  std::span<const std::uint8_t> data;
  std::size_t begin = 0;  // of the whole chunk in the file
  std::size_t end = 0;
};

// The chunks after the signature, in order; the writer's own files are
// whole and well formed.
std::vector<ChunkView> chunks_of(const std::vector<std::uint8_t>& file) {
  std::vector<ChunkView> chunks;
  std::size_t at = kSignatureSize;
  while (at + kChunkHead + kChunkTail <= file.size()) {
    const std::size_t length = load_be32(file.data() + at);
    ChunkView chunk;
    chunk.type = std::string_view(reinterpret_cast<const char*>(file.data() + at + png::kChunkTypeAt), 4);
    chunk.data = std::span<const std::uint8_t>(file.data() + at + kChunkHead, length);
    chunk.begin = at;
    chunk.end = at + kChunkHead + length + kChunkTail;
    chunks.push_back(chunk);
    at = chunk.end;
  }
  return chunks;
}

class ApngWriter final : public FrameWriter {
 public:
  ApngWriter(const Rendering& rendering, std::size_t largest_frame)
      : png_(make_png_writer(rendering, largest_frame)), delay_ms_(rendering.delay_ms), scale_(rendering.scale) {}

  // Frames of this size, as scaled.
  Error check(std::uint16_t width, std::uint16_t height) const override {
    if (Error error = png_->check(width, height)) return error;
    return check_output_size(std::uint64_t{width} * scale_, std::uint64_t{height} * scale_);
  }

  Error write(const Frame& frame, ByteSink& sink) override { return write_all({&frame, 1}, sink); }

  Error write_all(std::span<const Frame> frames, ByteSink& sink) override {
    if (frames.empty()) return {};
    if (Error error = check(frames[0].width, frames[0].height)) return error;
    try {
      std::uint32_t sequence = 0;
      for (std::size_t k = 0; k < frames.size(); ++k) {
        // Each frame scaled only as it is written.
        const Frame frame = scale_ == 1 ? frames[k] : scale_frame(frames[k], scale_, scaled_);
        frame_png_.clear();
        if (Error error = png_->write(frame, frame_png_)) return error;
        // The first frame's size is the picture's, as its header gives it.
        if (k == 0) written_ = png_->written_size();
        const std::vector<std::uint8_t>& file = frame_png_.bytes();
        const std::vector<ChunkView> chunks = chunks_of(file);
        out_.clear();
        if (k == 0) {
          // The signature and every chunk before the image data.
          const auto first_data = std::find_if(chunks.begin(), chunks.end(),
                                               [](const ChunkView& chunk) { return chunk.type == png::kIdat; });
          const std::size_t head_end = first_data == chunks.end() ? kSignatureSize : first_data->begin;
          out_.insert(out_.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(head_end));
          std::vector<std::uint8_t> actl;
          append_be32(actl, static_cast<std::uint32_t>(frames.size()));
          append_be32(actl, kLoopForever);
          put_chunk(png::kActl, actl);
        }
        put_chunk(png::kFctl, frame_control(frame, sequence++));
        for (const ChunkView& chunk : chunks) {
          if (chunk.type != png::kIdat) continue;
          if (k == 0) {
            out_.insert(out_.end(), file.begin() + static_cast<std::ptrdiff_t>(chunk.begin),
                        file.begin() + static_cast<std::ptrdiff_t>(chunk.end));
          } else {
            data_.clear();
            append_be32(data_, sequence++);
            data_.insert(data_.end(), chunk.data.begin(), chunk.data.end());
            put_chunk(png::kFdat, data_);
          }
        }
        if (k + 1 == frames.size()) put_chunk(png::kIend, {});
        if (!sink.write(out_)) return message::output_write(sink.error(), {});
      }
      return {};
    } catch (const std::bad_alloc&) {
      return message::out_of_memory();
    }
  }

 private:
  // The whole picture, shown for the delay, replacing what was there and
  // left in place.
  std::vector<std::uint8_t> frame_control(const Frame& frame, std::uint32_t sequence) const {
    std::vector<std::uint8_t> fctl;
    append_be32(fctl, sequence);
    append_be32(fctl, frame.width);
    append_be32(fctl, frame.height);
    append_be32(fctl, 0);  // x offset
    append_be32(fctl, 0);  // y offset
    append_be16(fctl, delay_ms_);
    append_be16(fctl, kDelayDenominator);
    fctl.push_back(kDisposeNone);
    fctl.push_back(kBlendSource);
    return fctl;
  }

  void put_chunk(std::string_view type, std::span<const std::uint8_t> data) { png::put_chunk(out_, type, data); }

  std::unique_ptr<FrameWriter> png_;
  std::uint16_t delay_ms_;
  unsigned scale_;
  ByteBuffer scaled_;
  MemorySink frame_png_;
  std::vector<std::uint8_t> out_;
  std::vector<std::uint8_t> data_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_apng_writer(const Rendering& rendering, std::size_t largest_frame) {
  return std::make_unique<ApngWriter>(rendering, largest_frame);
}

}  // namespace dorvask
