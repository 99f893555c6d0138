#include "encode/colour_match.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/bytes.hpp"

namespace dorvask {

namespace {

constexpr std::size_t kSlots = 1024;  // for 256 colours: short probe chains

std::uint32_t rgb_of(std::span<const std::uint8_t, 3> c) {
  return (std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | c[2];
}

std::uint32_t palette_rgb(const Palette& palette, std::size_t index) {
  return rgb_of(std::span<const std::uint8_t, 3>(palette.data() + 3 * index, 3));
}

// The product wraps at 32 bits and the shift keeps its top 10, already 0 to 1023: rgb 1 gives slot
// 632.
std::size_t slot_of(std::uint32_t rgb) { return (rgb * 2654435761u >> 22) % kSlots; }

// A pixel of kBytes (RGB, opaque, or RGBA) as the colours met before are
// kept: red in the top byte, alpha in the lowest.
template <std::size_t kBytes>
std::uint32_t packed_rgba(const std::uint8_t* pixel) {
  const std::uint8_t alpha = kBytes == 4 ? pixel[kBytes - 1] : std::uint8_t{255};
  return (std::uint32_t{pixel[0]} << 24) | (std::uint32_t{pixel[1]} << 16) | (std::uint32_t{pixel[2]} << 8) | alpha;
}

// The same from the four bytes at `pixel`, of which an RGB pixel takes three.
std::uint32_t packed_rgba_reading_four(const std::uint8_t* pixel, std::size_t bytes) {
  const std::uint32_t word = load_be32(pixel);
  return bytes == 4 ? word : word | 0xFF;
}

// The highest of `count` bytes (0 for none).
std::uint8_t highest(const std::uint8_t* bytes, std::uint32_t count) {
  std::uint8_t most = 0;
  for (std::uint32_t i = 0; i < count; ++i) most = std::max(most, bytes[i]);
  return most;
}

// to[i] = table[from[i]], four at a time: each group's bytes are loaded
// before any is stored, which the compiler may not do itself since a store
// could alias the table or the row.
void look_up(const std::uint8_t* from, std::uint32_t count, const std::uint8_t* table, std::uint8_t* to) {
  std::uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const std::uint8_t a = table[from[i]];
    const std::uint8_t b = table[from[i + 1]];
    const std::uint8_t c = table[from[i + 2]];
    const std::uint8_t d = table[from[i + 3]];
    to[i] = a;
    to[i + 1] = b;
    to[i + 2] = c;
    to[i + 3] = d;
  }
  for (; i < count; ++i) to[i] = table[from[i]];
}

}  // namespace

ColourMatcher::ColourMatcher(const MatchRules& rules) : rules_(rules), keys_(kSlots, 0), values_(kSlots, 0) {
  // An empty slot holds a colour that belongs to another slot, which no
  // lookup of this one can therefore meet.
  for (std::size_t slot = 0; slot < kRecentSlots; ++slot) {
    auto colour = static_cast<std::uint32_t>(slot);
    while (recent_slot(colour) == slot) ++colour;
    recent_rgba_[slot] = colour;
  }
  recent_index_.fill(0);
  grey_index_.fill(kGreyUnmet);
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint32_t rgb = palette_rgb(rules_.palette, i);
    entry_rgba_[i] = (rgb << 8) | 0xFF;
    std::size_t slot = slot_of(rgb);
    while (keys_[slot] != 0 && keys_[slot] != rgb + 1) slot = (slot + 1) % kSlots;
    if (keys_[slot] != 0) continue;  // a lower index has this colour
    keys_[slot] = rgb + 1;
    values_[slot] = static_cast<std::uint8_t>(i);
  }
}

int ColourMatcher::exact(std::uint32_t rgb) const {
  for (std::size_t slot = slot_of(rgb); keys_[slot] != 0; slot = (slot + 1) % kSlots) {
    if (keys_[slot] == rgb + 1) return values_[slot];
  }
  return kNotInPalette;
}

// The answer is cached by colour, even kNotInPalette, which comes out when keep_out holds all 256
// entries. That holds only while rules_ stays as the constructor set it.
int ColourMatcher::nearest(std::uint32_t rgb) {
  if (const auto known = nearest_cache_.find(rgb); known != nearest_cache_.end()) return known->second;
  int best = kNotInPalette;
  std::int64_t best_distance = INT64_MAX;
  for (std::size_t i = 0; i < 256; ++i) {
    if (rules_.keep_out[i]) continue;
    const std::uint32_t entry = palette_rgb(rules_.palette, i);
    std::int64_t distance = 0;
    for (const int shift : {16, 8, 0}) {
      const std::int64_t d = std::int64_t((rgb >> shift) & 0xFF) - std::int64_t((entry >> shift) & 0xFF);
      distance += d * d;
    }
    // Strictly less keeps the lowest index on a tie. For 0x0A0000 against an entry 0x0C0001 the
    // distance is 4 + 0 + 1 = 5.
    if (distance < best_distance) {
      best_distance = distance;
      best = static_cast<int>(i);
    }
  }
  nearest_cache_.emplace(rgb, best);
  return best;
}

ColourMatcher::Mapped ColourMatcher::map_colour(const Rgba& colour, int own_index) {
  if (colour[3] == 0) return {rules_.transparent ? int{*rules_.transparent} : kTransparent};
  const std::uint32_t rgb = rgb_of(std::span<const std::uint8_t, 3>(colour.data(), 3));
  if (own_index >= 0 && own_index < 256 && palette_rgb(rules_.palette, static_cast<std::size_t>(own_index)) == rgb) {
    return {own_index};
  }
  if (const int index = exact(rgb); index >= 0) return {index};
  if (!rules_.nearest) return {kNotInPalette};
  return {nearest(rgb), true};
}

void ColourMatcher::start(const PictureInfo& info) {
  moved_ = 0;
  kept_ = false;
  missing_ = {};
  entries_.clear();
  if (!info.indexed) return;
  const bool equal = info.palette.size() <= 256 && [&] {
    for (std::size_t i = 0; i < info.palette.size(); ++i) {
      const Rgba& entry = info.palette[i];
      if (rgb_of(std::span<const std::uint8_t, 3>(entry.data(), 3)) != palette_rgb(rules_.palette, i)) return false;
    }
    return true;
  }();
  kept_ = equal;
  for (std::size_t i = 0; i < info.palette.size(); ++i) {
    entries_.push_back(equal ? Mapped{static_cast<int>(i)} : map_colour(info.palette[i], static_cast<int>(i)));
  }
  entry_index_.fill(kNotInPalette);
  for (std::size_t i = 0; i < entries_.size() && i < entry_index_.size(); ++i) entry_index_[i] = packed(entries_[i]);
  direct_ = !entries_.empty() && std::all_of(entries_.begin(), entries_.end(), [](const Mapped& mapped) {
    return mapped.index >= 0 && mapped.index < 256 && !mapped.moved;
  });
  direct_index_.fill(0);
  identity_ = direct_;
  for (std::size_t i = 0; direct_ && i < entries_.size() && i < direct_index_.size(); ++i) {
    direct_index_[i] = static_cast<std::uint8_t>(entries_[i].index);
    identity_ = identity_ && entries_[i].index == static_cast<int>(i);
  }
}

Error ColourMatcher::map_row(const PictureInfo& info, const PictureRow& row, std::span<std::uint8_t> frame,
                             const std::string& path) {
  std::uint8_t* const out = frame.data() + std::size_t{row.y} * info.width;
  // With count_missing a colour the palette lacks is counted and the
  // pixel takes index 0; no error then.
  const auto refuse = [&](std::uint32_t x, int index, const Rgba& colour) -> Error {
    if (index == kTransparent) return message::transparent_pixel(path, x, row.y);
    if (rules_.count_missing) {
      if (missing_.pixels++ == 0) missing_ = {1, x, row.y, colour};
      out[x] = 0;
      return {};
    }
    return message::colour_not_in_palette(path, x, row.y, colour[0], colour[1], colour[2]);
  };
  if (info.indexed && direct_ && row.step == 1) {
    // Every entry maps, unmoved: only a pixel past the picture's palette is
    // refused, by the loop below.
    const std::uint8_t* const pixels = row.pixels.data();
    const std::uint32_t count = row.count;
    if (entries_.size() >= 256 || highest(pixels, count) < entries_.size()) {
      if (identity_) {
        std::memcpy(out + row.x0, pixels, count);
      } else {
        look_up(pixels, count, direct_index_.data(), out + row.x0);
      }
      return {};
    }
  }
  if (info.indexed) {
    // Entries past the picture's palette are refused; the others were
    // mapped once by start(), so a pixel is one lookup. The row's values in
    // locals: a byte store could alias any member.
    const int* const table = entry_index_.data();
    const std::uint8_t* const pixels = row.pixels.data();
    const std::uint32_t x0 = row.x0;
    const std::uint32_t step = row.step;
    const std::uint32_t count = row.count;
    std::uint64_t moved = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t entry = pixels[i];
      const int index = table[entry];
      const std::uint32_t x = x0 + i * step;
      if (index < 0) {
        moved_ += moved;
        moved = 0;
        if (entry >= entries_.size()) {
          return message::picture_bad_index(path, x, row.y, entry, static_cast<std::int64_t>(entries_.size()));
        }
        if (Error error = refuse(x, index, info.palette[entry])) return error;
        continue;
      }
      out[x] = static_cast<std::uint8_t>(index);
      moved += static_cast<unsigned>(index) >> 8;
    }
    moved_ += moved;
    return {};
  }
  if (row.channels == 1) return map_grey_row<1>(info, row, out, refuse);
  if (row.channels == 2) return map_grey_row<2>(info, row, out, refuse);
  if (row.channels == 3) return map_colour_row<3>(info, row, out, refuse);
  return map_colour_row<4>(info, row, out, refuse);
}

// A row of colours, kBytes a pixel: RGB (opaque) or RGBA.
template <std::size_t kBytes, typename Refuse>
Error ColourMatcher::map_colour_row(const PictureInfo& info, const PictureRow& row, std::uint8_t* const out,
                                    const Refuse& refuse) {
  // The row's values in locals: a byte store could alias any member, which
  // the loop would then read again for every pixel.
  const std::uint8_t* pixel = row.pixels.data();
  const std::uint32_t x0 = row.x0;
  const std::uint32_t step = row.step;
  const std::uint32_t count = row.count;
  std::uint32_t* const recent_rgba = recent_rgba_.data();
  std::int16_t* const recent_index = recent_index_.data();
  std::uint64_t moved = 0;
  const std::size_t row_start = std::size_t{row.y} * info.width;
  const std::uint8_t* const expected =
      expected_.size() >= row_start + info.width ? expected_.data() + row_start : nullptr;
  // Four bytes are read for each pixel there, so an RGB row's last is left
  // to the loop around it.
  const std::uint32_t quick_end = kBytes == 4 || count == 0 ? count : count - 1;
  for (std::uint32_t i = 0; i < count; ++i, pixel += kBytes) {
    if (expected == nullptr) {
      // Colours met before, with an index: a loop of few values, which
      // leaves at the first pixel that needs more.
      for (; i < quick_end; ++i, pixel += kBytes) {
        const std::uint32_t rgba = packed_rgba_reading_four(pixel, kBytes);
        const std::size_t slot = recent_slot(rgba);
        const int index = recent_index[slot];
        if (recent_rgba[slot] != rgba || index < 0) break;
        out[x0 + i * step] = static_cast<std::uint8_t>(index);
        moved += static_cast<unsigned>(index) >> 8;
      }
      if (i == count) break;
    }
    const std::uint8_t alpha = kBytes == 4 ? pixel[kBytes - 1] : std::uint8_t{255};
    const std::uint32_t rgba = packed_rgba<kBytes>(pixel);
    if (expected != nullptr) {
      const std::uint32_t at = x0 + i * step;
      const std::uint8_t entry = expected[at];
      if (entry_rgba_[entry] == rgba) {
        out[at] = entry;
        continue;
      }
    }
    const std::size_t slot = recent_slot(rgba);
    if (recent_rgba[slot] != rgba) {
      const Rgba colour{pixel[0], pixel[1], pixel[2], alpha};
      recent_rgba[slot] = rgba;
      recent_index[slot] = static_cast<std::int16_t>(packed(map_colour(colour, -1)));
    }
    const int index = recent_index[slot];
    const std::uint32_t x = x0 + i * step;
    if (index < 0) {
      moved_ += moved;
      moved = 0;
      if (Error error = refuse(x, index, Rgba{pixel[0], pixel[1], pixel[2], alpha})) return error;
      continue;
    }
    out[x] = static_cast<std::uint8_t>(index);
    moved += static_cast<unsigned>(index) >> 8;
  }
  moved_ += moved;
  return {};
}

// A row of grey values, kBytes a pixel: grey (opaque), or grey and alpha.
// Matched as the same colours in Rgba are, through a table of the 256 values.
template <std::size_t kBytes, typename Refuse>
Error ColourMatcher::map_grey_row(const PictureInfo& info, const PictureRow& row, std::uint8_t* const out,
                                  const Refuse& refuse) {
  const std::uint8_t* pixel = row.pixels.data();
  const std::uint32_t x0 = row.x0;
  const std::uint32_t step = row.step;
  const std::uint32_t count = row.count;
  std::int16_t* const grey_index = grey_index_.data();
  std::uint64_t moved = 0;
  const std::size_t row_start = std::size_t{row.y} * info.width;
  const std::uint8_t* const expected =
      expected_.size() >= row_start + info.width ? expected_.data() + row_start : nullptr;
  for (std::uint32_t i = 0; i < count; ++i, pixel += kBytes) {
    if (expected == nullptr) {
      // Values met before with an index, and not transparent.
      for (; i < count && (kBytes == 1 || pixel[kBytes - 1] != 0); ++i, pixel += kBytes) {
        const int index = grey_index[pixel[0]];
        if (index < 0) break;
        out[x0 + i * step] = static_cast<std::uint8_t>(index);
        moved += static_cast<unsigned>(index) >> 8;
      }
      if (i == count) break;
    }
    const std::uint8_t grey = pixel[0];
    const std::uint8_t alpha = kBytes == 2 ? pixel[1] : std::uint8_t{255};
    const Rgba colour{grey, grey, grey, alpha};
    if (expected != nullptr) {
      const std::uint32_t at = x0 + i * step;
      const std::uint8_t entry = expected[at];
      if (entry_rgba_[entry] == ((grey * 0x01010100u) | alpha)) {
        out[at] = entry;
        continue;
      }
    }
    int index = 0;
    if (alpha == 0) {
      index = packed(map_colour(colour, -1));
    } else {
      if (grey_index[grey] == kGreyUnmet) {
        grey_index[grey] = static_cast<std::int16_t>(packed(map_colour({grey, grey, grey, 255}, -1)));
      }
      index = grey_index[grey];
    }
    const std::uint32_t x = x0 + i * step;
    if (index < 0) {
      moved_ += moved;
      moved = 0;
      if (Error error = refuse(x, index, colour)) return error;
      continue;
    }
    out[x] = static_cast<std::uint8_t>(index);
    moved += static_cast<unsigned>(index) >> 8;
  }
  moved_ += moved;
  return {};
}

}  // namespace dorvask
