#include "driver/read_pictures.hpp"

#include <algorithm>
#include <new>

#include "core/limits.hpp"
#include "core/sheet_grid.hpp"
#include "encode/unscale.hpp"
#include "encode/unsheet.hpp"
#include "input/picture_input.hpp"

namespace dorvask {

namespace {

// Room for `needed` bytes in `buffer`, at least doubling it each time, so
// that it grows with the rows a picture delivers and not with the size its
// header promises; zeroed, so nothing uninitialised can reach a file even
// should a reader leave a pixel out.
Error grow(ByteBuffer& buffer, std::size_t needed, std::size_t most) {
  if (buffer.size() >= needed) return {};
  try {
    buffer.resize(std::min(most, std::max(needed, 2 * buffer.size())), 0);
  } catch (const std::bad_alloc&) {
    return message::out_of_memory();
  } catch (const std::length_error&) {
    return message::out_of_memory();
  }
  return {};
}

// The parts of `row` that lie in a sheet's cells that hold frames, each as
// a row of its own: the gaps and the empty cells are never matched to the
// palette, so an editor's marks there do no harm.
template <typename Part>
Error for_each_cell_part(const PictureRow& row, std::size_t pixel_bytes, const SheetGrid& grid, std::uint64_t frames,
                         Part part) {
  const std::uint64_t row_of_cells = row.y / (grid.cell_height + grid.gap);
  if (row.y % (grid.cell_height + grid.gap) >= grid.cell_height) return {};
  for (std::uint64_t column = 0; column < grid.columns; ++column) {
    if (row_of_cells * grid.columns + column >= frames) break;
    // The pixels x0 + i * step that fall in [left, left + cell_width).
    const std::uint64_t left = column * (grid.cell_width + grid.gap);
    const std::uint64_t right = left + grid.cell_width;
    const std::uint64_t first = left <= row.x0 ? 0 : (left - row.x0 + row.step - 1) / row.step;
    const std::uint64_t end =
        right <= row.x0 ? 0 : std::min<std::uint64_t>(row.count, (right - row.x0 + row.step - 1) / row.step);
    if (first >= end) continue;
    PictureRow piece = row;
    piece.x0 = static_cast<std::uint32_t>(row.x0 + first * row.step);
    piece.count = static_cast<std::uint32_t>(end - first);
    piece.pixels = row.pixels.subspan(static_cast<std::size_t>(first) * pixel_bytes,
                                      static_cast<std::size_t>(end - first) * pixel_bytes);
    if (Error error = part(piece)) return error;
  }
  return {};
}

// Room for the whole frame at `start` in `buffer` at once, its bytes left
// as they are: for a reader that holds its picture, whose rows then fill it.
Error size_at_once(ByteBuffer& buffer, std::size_t end) {
  try {
    buffer.resize(end);
  } catch (const std::bad_alloc&) {
    return message::out_of_memory();
  } catch (const std::length_error&) {
    return message::out_of_memory();
  }
  return {};
}

// Reads the rows of the reader's current frame into `into` (the frame's
// width x height indices from `start` on, grown as rows arrive); of a sheet,
// the cells that hold frames only.
Error read_rows(PictureReader& reader, ColourMatcher& matcher, const std::string& label, ByteBuffer& into,
                std::size_t start, const SheetGrid* sheet = nullptr, std::uint64_t frames = 0) {
  const PictureInfo& info = reader.info();
  const std::size_t width = info.width;
  const std::size_t end = start + width * info.height;
  matcher.start(info);
  // A reader that holds its picture gets the frame sized once, neither grown
  // (each growth copies what came before and faults fresh pages) nor zeroed
  // where whole rows in order will be written anyway: `filled` rows are,
  // the rest is zeroed once a row comes otherwise or the rows end.
  const bool at_once = sheet == nullptr && into.size() == start && reader.holds_picture();
  if (at_once) {
    if (Error error = size_at_once(into, end)) return error;
  }
  // Its pages faulted in ahead of the rows, beside the matching.
  const std::optional<PrefaultAhead> pages =
      at_once ? std::optional<PrefaultAhead>(std::in_place, std::span<const std::uint8_t>(into).subspan(start),
                                             PrefaultAhead::Access::write)
              : std::nullopt;
  std::size_t filled = 0;
  bool zeroed = !at_once;
  const auto zero_rest = [&] {
    std::fill(into.begin() + static_cast<std::ptrdiff_t>(start + filled * width),
              into.begin() + static_cast<std::ptrdiff_t>(end), std::uint8_t{0});
    zeroed = true;
  };
  while (true) {
    PictureRow row;
    if (Error error = reader.next_row(row)) return error;
    if (row.count == 0) {
      if (!zeroed) zero_rest();
      return {};
    }
    if (!zeroed && (row.y != filled || row.x0 != 0 || row.step != 1 || row.count != width)) zero_rest();
    // Rows of an interlaced picture come in passes, each down the whole
    // picture: room up to the end of this row.
    if (Error error = grow(into, start + (std::size_t{row.y} + 1) * width, end)) return error;
    const std::span<std::uint8_t> frame = std::span<std::uint8_t>(into).subspan(start);
    if (sheet == nullptr) {
      if (Error error = matcher.map_row(info, row, frame, label)) return error;
      if (!zeroed) ++filled;
      continue;
    }
    if (Error error = for_each_cell_part(row, pixel_bytes(info, row), *sheet, frames, [&](const PictureRow& piece) {
          return matcher.map_row(info, piece, frame, label);
        })) {
      return error;
    }
  }
}

Error mixed_block(const std::string& label, unsigned scale, const MixedBlock& block) {
  return message::scale_mixed_block(label, scale, scale, block.x, block.y, block.index, block.other, scale);
}

// The size the picture must have for the original's frames.
struct PictureSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

SheetGrid grid_of(const PictureForm& form, const Expected& expected) {
  return sheet_grid(std::uint64_t{expected.width} * form.scale, std::uint64_t{expected.height} * form.scale,
                    static_cast<std::uint64_t>(expected.frames), form.columns, std::uint64_t{form.gap} * form.scale);
}

// The picture's size against the original's, in the form's terms.
Error check_against(const std::string& path, const PictureInfo& info, const PictureForm& form,
                    const Expected& expected) {
  if (form.sheet) {
    const SheetGrid grid = grid_of(form, expected);
    if (info.width == grid.width && info.height == grid.height) return {};
    return message::sheet_size(path, info.width, info.height, expected.frames, grid.cell_width, grid.cell_height,
                               grid.columns, grid.gap, grid.width, grid.height);
  }
  const std::uint64_t width = std::uint64_t{expected.width} * form.scale;
  const std::uint64_t height = std::uint64_t{expected.height} * form.scale;
  if (info.width == width && info.height == height) return {};
  if (form.scale == 1) {
    return message::like_size_mismatch(path, info.width, info.height, expected.original, expected.width,
                                       expected.height);
  }
  return message::like_scaled_size(path, info.width, info.height, expected.original, expected.width, expected.height,
                                   width, height, form.scale);
}

// What the matcher found in the picture just read, for the frames it held.
void note_colours(const ColourMatcher& matcher, const std::string& label, std::uint64_t frames, Pictures& out) {
  out.kept.insert(out.kept.end(), static_cast<std::size_t>(frames), matcher.kept_indices());
  if (matcher.missing().pixels != 0) out.missing.emplace_back(label, matcher.missing());
}

}  // namespace

Result<std::int32_t> frames_given(const std::vector<std::string>& names, const PictureForm& form,
                                  const std::optional<Expected>& expected) {
  if (form.sheet && expected) return expected->frames;
  if (names.size() == 1) {
    const std::uint32_t count = picture_frame_count(names.front());
    if (count > 1) {
      const auto frames = static_cast<std::int32_t>(std::min<std::uint32_t>(count, INT32_MAX));
      if (expected && frames != expected->frames) {
        return message::like_animation_frames(expected->original, expected->frames, names.front(), frames);
      }
      return frames;
    }
  }
  const auto frames = static_cast<std::int32_t>(names.size());
  if (expected && frames != expected->frames) {
    if (frames == 1) return message::like_frame_mismatch_one(expected->original, expected->frames);
    return message::like_frame_mismatch(expected->original, expected->frames, frames);
  }
  return frames;
}

Error read_pictures(const std::vector<std::string>& names, std::int32_t frames, const PictureForm& form,
                    ColourMatcher& matcher, const std::optional<Expected>& expected, Pictures& out) {
  if (form.sheet && names.size() != 1) return message::sheet_pictures(static_cast<std::int64_t>(names.size()));
  ImageDesc& image = out.image;
  image.frames = frames;
  out.indices.clear();
  out.moved.clear();
  out.animation = false;
  out.kept.clear();
  out.missing.clear();
  // Pictures arrive here first where they are not the frames themselves.
  const bool direct = !form.sheet && form.scale == 1;
  ByteBuffer picture;
  std::uint32_t first_width = 0;
  std::uint32_t first_height = 0;
  std::int32_t frame = 0;
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string& path = names[n];
    Result<std::unique_ptr<PictureReader>> opened = open_picture(path);
    if (!opened.ok()) return opened.error();
    PictureReader& reader = *opened.value();
    const PictureInfo& info = reader.info();
    const std::uint32_t count = reader.frame_count();
    if (count > 1 && form.sheet) return message::sheet_animation(path, count);
    if (count > 1 && names.size() > 1) return message::animation_alone(path, count);
    if (count > 1 && count != static_cast<std::uint32_t>(frames)) {
      return expected ? message::like_animation_frames(expected->original, expected->frames, path, count)
                      : message::like_animation_frames(path, frames, path, count);
    }
    if (expected) {
      if (Error error = check_against(path, info, form, *expected)) return error;
    }
    if (info.width == 0 || info.height == 0 || info.width > kMaxPictureSide || info.height > kMaxPictureSide) {
      return message::picture_size_range(path, info.width, info.height);
    }
    if (n == 0) {
      first_width = info.width;
      first_height = info.height;
      if (form.sheet) {
        image.width = expected->width;
        image.height = expected->height;
      } else {
        if (info.width % form.scale != 0 || info.height % form.scale != 0) {
          return message::scale_size(path, info.width, info.height, form.scale, form.scale, form.scale);
        }
        image.width = static_cast<std::uint16_t>(info.width / form.scale);
        image.height = static_cast<std::uint16_t>(info.height / form.scale);
      }
      if (image.total_pixels() > static_cast<std::uint64_t>(kMaxAddressable)) {
        return message::image_too_large(image.width, image.height, image.frames);
      }
      out.first_format = info.format;
    } else if (info.width != first_width || info.height != first_height) {
      return message::picture_size_mismatch(path, info.width, info.height, names.front(), first_width, first_height);
    }
    out.animation = out.animation || reader.animated();
    const auto frame_size = static_cast<std::size_t>(image.frame_pixels());
    const auto total = static_cast<std::size_t>(image.total_pixels());
    std::uint64_t moved = 0;
    for (std::uint32_t k = 0; k < count; ++k, ++frame) {
      if (k > 0) {
        if (Error error = reader.next_frame()) return error;
      }
      const std::string label = count > 1 ? path + " (frame " + std::to_string(k) + ")" : path;
      if (direct) {
        const std::size_t start = static_cast<std::size_t>(frame) * frame_size;
        const bool known = expected && expected->indices.size() >= start + frame_size;
        matcher.expect(known ? expected->indices.subspan(start, frame_size) : std::span<const std::uint8_t>());
        const Error error = read_rows(reader, matcher, label, out.indices, start);
        matcher.expect({});
        if (error) return error;
        moved += matcher.moved();
        note_colours(matcher, label, 1, out);
        continue;
      }
      picture.clear();
      const std::uint64_t cells = form.sheet ? static_cast<std::uint64_t>(frames) : 1;
      const SheetGrid grid = form.sheet ? grid_of(form, *expected) : SheetGrid{};
      if (Error error = read_rows(reader, matcher, label, picture, 0, form.sheet ? &grid : nullptr, cells)) {
        return error;
      }
      moved += matcher.moved();
      note_colours(matcher, label, form.sheet ? cells : 1, out);
      // Every row arrived: the picture is whole, and so many frames fit.
      const std::size_t picture_pixels = std::size_t{info.width} * info.height;
      if (Error error = grow(picture, picture_pixels, picture_pixels)) return error;
      const std::size_t start = static_cast<std::size_t>(frame) * frame_size;
      if (Error error = grow(out.indices, start + static_cast<std::size_t>(cells) * frame_size, total)) return error;
      const std::span<std::uint8_t> into = std::span<std::uint8_t>(out.indices).subspan(start);
      const std::optional<MixedBlock> mixed =
          form.sheet ? unsheet(picture, grid, cells, form.scale, into)
                     : unscale(picture, info.width, 0, 0, image.width, image.height, form.scale, into);
      if (mixed) return mixed_block(label, form.scale, *mixed);
      if (form.sheet) frame += frames - 1;
    }
    out.moved.push_back(moved);
  }
  // Every row arrived, so this allocates nothing; it keeps the indices whole
  // should a reader ever leave the last rows out.
  return grow(out.indices, static_cast<std::size_t>(image.total_pixels()),
              static_cast<std::size_t>(image.total_pixels()));
}

}  // namespace dorvask
