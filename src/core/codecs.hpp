// The compression codes, one row per code and frame form: which layout the
// block is in, the family name --info shows, and the layout's limits. The
// decoders (decode/dispatch.cpp), the frame counters (decode/frame_count.cpp)
// and the encoders (encode/encode.cpp) each look their functions up by the
// row's layout, and each checks at compile time that every row has one, so
// adding a code is a row here; a new layout adds its decoder and encoder
// files beside the others. The table sits in core because decode and encode
// both read it and neither may include the other.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "core/layout.hpp"

namespace dorvask {

// How many frames a row's layout serves. A frame count of 1 or less reads
// the one-frame form, as the decoders have always chosen it.
enum class FrameForm : std::uint8_t { any_frames, one_frame, several_frames };

// The block layouts, each with one decoder, one frame counter and one
// encoder. Stored blocks are their own indices and need no decoder.
enum class Layout : std::uint8_t {
  stored,
  byte_rle_stream,
  byte_rle_frames,
  stride256,
  sparse_records,
  row_table,
};

struct Codec {
  std::uint16_t code;
  FrameForm form;
  Layout layout;
  const char* family;       // the layout's name, as --info shows it
  std::int32_t max_frames;  // the most frames the layout holds
  bool needs_header;        // the legacy command line reads this code only from a header
};

inline constexpr std::int32_t kAnyFrameCount = INT32_MAX;

// In increasing code order, which the automatic choice of the write-back
// keeps for its ties. Every code and frame form not listed is unsupported,
// among them the multi-frame forms of the stored codes 1 and 0x800, of
// 0x100 and 0x101, and of 0x1108.
inline constexpr Codec kCodecs[] = {
    {0x0, FrameForm::any_frames, Layout::stored, "stored", kAnyFrameCount, false},
    {0x1, FrameForm::one_frame, Layout::stored, "stored", 1, true},
    {0x2, FrameForm::one_frame, Layout::byte_rle_stream, "byte run-length", 1, false},
    {0x2, FrameForm::several_frames, Layout::byte_rle_frames, "framed byte run-length", layout::kMaxTableFrames, false},
    {0x100, FrameForm::one_frame, Layout::stride256, "fixed stride", 1, false},
    {0x101, FrameForm::one_frame, Layout::stride256, "fixed stride", 1, false},
    {0x108, FrameForm::any_frames, Layout::row_table, "row table", kAnyFrameCount, false},
    {0x800, FrameForm::one_frame, Layout::stored, "stored", 1, false},
    {0x900, FrameForm::one_frame, Layout::stride256, "fixed stride", 1, false},
    {0x900, FrameForm::several_frames, Layout::sparse_records, "sparse frames", kAnyFrameCount, false},
    {0x1108, FrameForm::one_frame, Layout::row_table, "row table", 1, false},
};

// What --info shows in place of a family for a code that does not convert.
inline constexpr const char* kUnsupportedFamily = "unsupported";

constexpr bool form_fits(FrameForm form, std::int32_t frames) {
  switch (form) {
    case FrameForm::any_frames:
      return true;
    case FrameForm::one_frame:
      return frames <= 1;
    case FrameForm::several_frames:
      return frames > 1;
  }
  return false;
}

// The row for `code` read with `frames` frames; nullptr when unsupported.
constexpr const Codec* find_codec(std::uint16_t code, std::int32_t frames) {
  const auto found = std::find_if(std::begin(kCodecs), std::end(kCodecs), [&](const Codec& codec) {
    return codec.code == code && form_fits(codec.form, frames);
  });
  return found == std::end(kCodecs) ? nullptr : found;
}

// Whether any frame form of `code` is in the table.
constexpr bool known_code(std::uint16_t code) {
  return std::any_of(std::begin(kCodecs), std::end(kCodecs), [code](const Codec& codec) { return codec.code == code; });
}

// How many codes the table has, each counted once.
constexpr std::size_t distinct_code_count() {
  std::size_t count = 0;
  for (std::size_t i = 0; i < std::size(kCodecs); ++i) {
    if (std::none_of(std::begin(kCodecs), std::begin(kCodecs) + i,
                     [i](const Codec& earlier) { return earlier.code == kCodecs[i].code; })) {
      ++count;
    }
  }
  return count;
}

// Every code of the table once, in the table's order: the codes that tests
// and fuzzing go through.
constexpr std::array<std::uint16_t, distinct_code_count()> distinct_codes() {
  std::array<std::uint16_t, distinct_code_count()> codes{};
  std::size_t count = 0;
  for (const Codec& codec : kCodecs) {
    if (std::find(codes.begin(), codes.begin() + count, codec.code) == codes.begin() + count)
      codes[count++] = codec.code;
  }
  return codes;
}
inline constexpr std::array<std::uint16_t, distinct_code_count()> kCodecCodes = distinct_codes();

// For the compile-time checks beside each layer's functions: whether
// `has(layout)` holds for every row's layout.
template <typename Has>
constexpr bool every_row_has(Has has) {
  return std::all_of(std::begin(kCodecs), std::end(kCodecs), [&](const Codec& codec) { return has(codec.layout); });
}

// No code has two rows for the same frame count.
constexpr bool rows_are_distinct() {
  for (std::size_t i = 0; i < std::size(kCodecs); ++i) {
    for (std::size_t j = i + 1; j < std::size(kCodecs); ++j) {
      const Codec& a = kCodecs[i];
      const Codec& b = kCodecs[j];
      if (a.code != b.code) continue;
      for (const std::int32_t frames : {1, 2}) {
        if (form_fits(a.form, frames) && form_fits(b.form, frames)) return false;
      }
    }
  }
  return true;
}
static_assert(rows_are_distinct(), "a code has two rows for the same frame count");

}  // namespace dorvask
