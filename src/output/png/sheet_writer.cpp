// A sprite sheet: every frame of an image in one indexed PNG, in cells of
// the frame's size left to right, then down, with `gap` pixels of the
// background index between cells and in the empty cells of the last row.
// The sheet is made whole in memory, each frame scaled straight into its
// cell, and written by the PNG writer.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/sheet_grid.hpp"
#include "output/formats.hpp"
#include "output/picture_size.hpp"

namespace dorvask {

namespace {

class SheetWriter final : public FrameWriter {
 public:
  SheetWriter(const Rendering& rendering, std::size_t largest_frame)
      : layout_(rendering.sheet),
        // The scale enlarges the whole sheet, its gaps too.
        gap_(std::uint64_t{rendering.sheet.gap} * rendering.scale),
        scale_(rendering.scale),
        png_(make_png_writer(rendering, largest_frame)) {}

  Error check(std::uint16_t width, std::uint16_t height) const override { return check_image(width, height, 1); }

  Error check_image(std::uint16_t width, std::uint16_t height, std::int32_t frames) const override {
    if (Error error = png_->check(width, height)) return error;
    const SheetGrid grid = grid_for(width, height, static_cast<std::uint64_t>(std::max(frames, 1)));
    return check_output_size(grid.width, grid.height);
  }

  Error write(const Frame& frame, ByteSink& sink) override { return write_all({&frame, 1}, sink); }

  PictureSize written_size() const override { return png_->written_size(); }

  Error write_all(std::span<const Frame> frames, ByteSink& sink) override {
    if (frames.empty()) return {};
    const std::uint16_t width = frames[0].width;
    const std::uint16_t height = frames[0].height;
    if (Error error = check_image(width, height, static_cast<std::int32_t>(frames.size()))) return error;
    const SheetGrid grid = grid_for(width, height, frames.size());
    try {
      sheet_.resize(static_cast<std::size_t>(grid.width * grid.height));
      std::memset(sheet_.data(), layout_.background, sheet_.size());
      for (std::size_t k = 0; k < frames.size(); ++k) {
        scale_into(frames[k], scale_, sheet_.data() + static_cast<std::size_t>(grid.top(k) * grid.width + grid.left(k)),
                   static_cast<std::size_t>(grid.width));
      }
    } catch (const std::bad_alloc&) {
      return message::out_of_memory();
    }
    Frame sheet;
    sheet.width = static_cast<std::uint16_t>(grid.width);
    sheet.height = static_cast<std::uint16_t>(grid.height);
    sheet.held = sheet_;
    return png_->write(sheet, sink);
  }

 private:
  SheetGrid grid_for(std::uint64_t width, std::uint64_t height, std::uint64_t frames) const {
    return sheet_grid(width * scale_, height * scale_, frames, layout_.columns, gap_);
  }

  SheetLayout layout_;
  std::uint64_t gap_;
  unsigned scale_;
  std::unique_ptr<FrameWriter> png_;
  ByteBuffer sheet_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_sheet_writer(const Rendering& rendering, std::size_t largest_frame) {
  return std::make_unique<SheetWriter>(rendering, largest_frame);
}

}  // namespace dorvask
