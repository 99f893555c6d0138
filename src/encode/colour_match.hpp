// Pictures' colours to palette indices. An indexed picture whose palette
// equals the palette's first entries keeps its indices as they are.
// Otherwise every pixel's colour must equal a palette entry: the lowest such
// index, except that an indexed picture keeps its own index where that
// entry has the colour. On request a colour the palette lacks takes the
// nearest entry (squared RGB distance, lowest index on ties) outside a set
// of reserved entries. A fully transparent pixel takes a given index;
// partly transparent pixels count by their colour.
#pragma once

#include <array>
#include <bitset>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "core/image.hpp"
#include "core/picture.hpp"

namespace dorvask {

struct MatchRules {
  Palette palette{};  // as shown, after the palette depth
  bool nearest = false;
  std::bitset<256> keep_out;  // never chosen as the nearest entry
  std::optional<std::uint8_t> transparent;
  // A colour the palette lacks is counted (see missing()) and takes index
  // 0, rather than stop the picture; no nearest entry is looked for.
  bool count_missing = false;
};

// The pixels of a picture whose colours the palette lacks, and the first.
struct MissingColours {
  std::uint64_t pixels = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  Rgba colour{};
};

class ColourMatcher {
 public:
  // For the pictures of one run, every one matched against the same palette.
  explicit ColourMatcher(const MatchRules& rules);

  // Writes the indices of `row` into `frame`, the picture's width x height
  // indices. Errors (naming `path` and the pixel): picture_bad_index,
  // colour_not_in_palette, transparent_pixel.
  Error map_row(const PictureInfo& info, const PictureRow& row, std::span<std::uint8_t> frame, const std::string& path);

  // The indices the picture read next is expected to hold, width x height
  // of them (empty for none): a pixel of a picture in RGB whose colour is
  // its expected entry's takes that entry, with one comparison, the others
  // are matched as always. Among entries of one colour, the expected one.
  void expect(std::span<const std::uint8_t> indices) { expected_ = indices; }

  // Starts a picture: an indexed picture's entries are mapped once here.
  void start(const PictureInfo& info);

  // The pixels of the picture since start() whose colour the palette lacks
  // and that took the nearest entry instead.
  std::uint64_t moved() const { return moved_; }

  // Whether the picture since start() kept its own indices: an indexed
  // picture whose palette is the palette's first entries.
  bool kept_indices() const { return kept_; }

  // With count_missing, the picture's pixels since start() whose colour the
  // palette lacks.
  const MissingColours& missing() const { return missing_; }

 private:
  // An index, or why there is none.
  static constexpr int kNotInPalette = -1;
  static constexpr int kTransparent = -2;
  struct Mapped {
    int index = kNotInPalette;
    bool moved = false;  // the nearest entry, not the colour itself
  };
  // An index with kMovedFlag where it is the nearest entry, or a reason
  // below 0: what the lookups below keep.
  static constexpr int kMovedFlag = 0x100;
  static int packed(const Mapped& mapped) {
    return mapped.index >= 0 && mapped.moved ? mapped.index | kMovedFlag : mapped.index;
  }
  Mapped map_colour(const Rgba& colour, int own_index);
  template <std::size_t kBytes, typename Refuse>
  Error map_colour_row(const PictureInfo& info, const PictureRow& row, std::uint8_t* out, const Refuse& refuse);
  template <std::size_t kBytes, typename Refuse>
  Error map_grey_row(const PictureInfo& info, const PictureRow& row, std::uint8_t* out, const Refuse& refuse);
  int exact(std::uint32_t rgb) const;
  int nearest(std::uint32_t rgb);

  MatchRules rules_;
  // Open addressing over the palette's colours: rgb + 1 (0 is empty), and
  // the lowest index with that colour.
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint8_t> values_;
  std::unordered_map<std::uint32_t, int> nearest_cache_;
  std::vector<Mapped> entries_;  // an indexed picture's entries
  // The same by pixel value, packed, kNotInPalette past the picture's palette.
  std::array<int, 256> entry_index_{};
  // Whether every entry maps to an index unmoved, and those indices by
  // pixel value: a row is then one table lookup a pixel.
  bool direct_ = false;
  std::array<std::uint8_t, 256> direct_index_{};
  bool identity_ = false;  // direct, and every entry its own index: a row is then copied
  // Colours met before, one slot per hash of their RGBA value: a picture
  // has few colours, so most pixels find theirs here. The answer depends on
  // the colour and the rules alone, so the slots serve the whole run.
  static constexpr int kRecentBits = 12;
  static constexpr std::size_t kRecentSlots = std::size_t{1} << kRecentBits;
  static std::size_t recent_slot(std::uint32_t rgba) { return (rgba * 2654435761u) >> (32 - kRecentBits); }
  std::array<std::uint32_t, kRecentSlots> recent_rgba_{};
  std::array<std::int16_t, kRecentSlots> recent_index_;  // packed
  // A grey value's index, opaque, packed, once it was met (kGreyUnmet
  // before): the answer depends on the value and the rules alone.
  static constexpr std::int16_t kGreyUnmet = -3;
  std::array<std::int16_t, 256> grey_index_;
  std::uint64_t moved_ = 0;
  bool kept_ = false;
  std::span<const std::uint8_t> expected_;
  // Each entry's colour packed as map_row packs a pixel, fully opaque.
  std::array<std::uint32_t, 256> entry_rgba_{};
  MissingColours missing_;
};

}  // namespace dorvask
