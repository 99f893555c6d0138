#include "encode/encode.hpp"

#include <algorithm>
#include <optional>

#include "core/codecs.hpp"
#include "core/layout.hpp"
#include "core/limits.hpp"
#include "encode/parallel.hpp"

namespace dorvask {

namespace {

using encode::Bytes;

using Marks = std::vector<StreamMark>;
using Encoder = Result<Bytes> (*)(const ImageDesc& image, std::span<const std::uint8_t> indices, unsigned threads,
                                  Marks& marks);

// The indices are the frames one after another, so `indices` must hold at least frames x
// frame_pixels() values; subspan() does not check that.
std::vector<Bytes> frame_pixels(const ImageDesc& image, std::span<const std::uint8_t> indices) {
  const auto size = static_cast<std::size_t>(image.frame_pixels());
  std::vector<Bytes> frames;
  for (std::int32_t f = 0; f < image.frames; ++f) {
    const auto part = indices.subspan(static_cast<std::size_t>(f) * size, size);
    frames.emplace_back(part.begin(), part.end());
  }
  return frames;
}

std::vector<encode::Rows> frame_rows(const ImageDesc& image, std::span<const std::uint8_t> indices) {
  std::vector<encode::Rows> frames;
  for (const Bytes& frame : frame_pixels(image, indices)) frames.push_back(encode::rows_of(frame, image.width));
  return frames;
}

Result<Bytes> stored(const ImageDesc&, std::span<const std::uint8_t> indices, unsigned, Marks&) {
  return Bytes(indices.begin(), indices.end());
}

Result<Bytes> byte_rle_block(const ImageDesc& image, std::span<const std::uint8_t> indices, unsigned threads,
                             Marks& marks) {
  if (threads <= 1) return encode::byte_rle(indices, image.width);
  // Stretches of about 64 Ki pixels at least one a thread: the check of the
  // block decodes between their marks, a stretch's output in the cache.
  const std::size_t parts = std::max<std::size_t>(threads, indices.size() >> 16);
  return encode::byte_rle(indices, image.width, parts, threads, &marks);
}

Result<Bytes> byte_rle_frames(const ImageDesc& image, std::span<const std::uint8_t> indices, unsigned, Marks&) {
  return encode::byte_rle_frames(frame_pixels(image, indices), image.width);
}

Result<Bytes> stride256(const ImageDesc& image, std::span<const std::uint8_t> indices, unsigned, Marks&) {
  return encode::stride256(indices, image.width, image.height);
}

Result<Bytes> sparse_frames(const ImageDesc& image, std::span<const std::uint8_t> indices, unsigned, Marks&) {
  return encode::sparse_frames(frame_rows(image, indices));
}

Result<Bytes> row_table(const ImageDesc& image, std::span<const std::uint8_t> indices, unsigned threads, Marks&) {
  // The table alone passes the offsets' range: no need to lay out the rows.
  const std::int64_t entries = std::int64_t{image.height} * image.frames;
  if (entries * layout::kRowEntrySize + layout::kEndMarkerSize + layout::kRowOrigin > layout::kMaxRowOffset) {
    return message::encode_offset_limit(kCodeOfCaller);
  }
  // A row laid out past the largest offset fails the table, so the rows
  // are measured only until that is sure.
  const std::int64_t room =
      layout::kMaxRowOffset - layout::kRowOrigin - entries * layout::kRowEntrySize - layout::kEndMarkerSize;
  const std::optional<std::vector<encode::TableFrame>> rows = encode::smallest_rows_within(
      indices, image.width, image.height, image.frames, static_cast<std::size_t>(room), threads);
  if (!rows) return message::encode_offset_limit(kCodeOfCaller);
  return encode::row_table(*rows, image.width, true);
}

// Each layout's function; the switch names every layout, and the check
// below that every row reaches one.
struct LayoutEncoder {
  Encoder function;
  bool known;
};

constexpr LayoutEncoder layout_encoder(Layout layout) {
  switch (layout) {
    case Layout::stored:
      return {stored, true};
    case Layout::byte_rle_stream:
      return {byte_rle_block, true};
    case Layout::byte_rle_frames:
      return {byte_rle_frames, true};
    case Layout::stride256:
      return {stride256, true};
    case Layout::sparse_records:
      return {sparse_frames, true};
    case Layout::row_table:
      return {row_table, true};
  }
  // Reached when a layout has no case above; `known` then fails the static_assert, which is what
  // lets encode_block() call the function without a null test.
  return {nullptr, false};
}
static_assert(every_row_has([](Layout layout) { return layout_encoder(layout).known; }),
              "a row of the codec table has no encoder");

// The encoders are not told which code they run for and report kCodeOfCaller; the real code is put
// in here.
Error with_code(Error error, std::uint16_t code) {
  error.set_compression_code(code);
  return error;
}

}  // namespace

// An empty Error means the combination can be encoded. A missing table entry has two causes, told
// apart by known_code(): the code is unknown, or it is known but has no entry for this many
// frames.
Error check_encoding(std::uint16_t code, std::int32_t frames, Container container) {
  const Codec* entry = find_codec(code, frames);
  if (entry == nullptr) {
    if (!known_code(code)) return message::unsupported_code(code);
    return message::encode_one_frame(code, frames);
  }
  if (frames > entry->max_frames) {
    return message::encode_frame_limit(code, entry->max_frames, frames);
  }
  if (entry->needs_header && container == Container::raw_block) {
    return message::encode_needs_header(code);
  }
  return {};
}

namespace {

// Whether a block of `size` bytes fits `container` (whatever its code; the
// error names `code`).
Error size_error(std::uint16_t code, std::size_t bytes, Container container) {
  const auto size = static_cast<std::int64_t>(bytes);
  if (container == Container::img_file && size > kMaxHeaderDataSize) {
    return message::encode_header_size(code, size);
  }
  if (size > kMaxAddressable) return message::encode_block_size(code, size);
  return {};
}

// encode_block on up to `threads` threads, the stream's marks noted in
// `marks`.
Result<Bytes> encode_on(std::uint16_t code, const ImageDesc& image, std::span<const std::uint8_t> indices,
                        Container container, unsigned threads, Marks& marks) {
  if (Error error = check_encoding(code, image.frames, container)) return error;
  Result<Bytes> block = layout_encoder(find_codec(code, image.frames)->layout).function(image, indices, threads, marks);
  if (!block.ok()) return with_code(block.error(), code);
  if (Error error = size_error(code, block.value().size(), container)) return error;
  return block;
}

}  // namespace

Result<Bytes> encode_block(std::uint16_t code, const ImageDesc& image, std::span<const std::uint8_t> indices,
                           Container container) {
  Marks marks;
  return encode_on(code, image, indices, container, 1, marks);
}

Result<EncodedBlock> encode_code(std::uint16_t code, const ImageDesc& image, std::span<const std::uint8_t> indices,
                                 Container container, unsigned threads) {
  const unsigned each = threads > 1 && image.total_pixels() >= kParallelEncodePixels ? threads : 1;
  Marks marks;
  Result<Bytes> block = encode_on(code, image, indices, container, each, marks);
  if (!block.ok()) return block.error();
  return EncodedBlock{code, block.take(), std::move(marks)};
}

std::vector<std::uint16_t> encodable_codes(std::int32_t frames, Container container) {
  std::vector<std::uint16_t> codes;
  for (const Codec& entry : kCodecs) {
    // check_encoding() looks up by code and frame count, not by this entry, so form_fits() keeps a
    // code with several entries from being listed more than once.
    if (form_fits(entry.form, frames) && !check_encoding(entry.code, frames, container)) codes.push_back(entry.code);
  }
  return codes;
}

Result<EncodedBlock> encode_smallest(const ImageDesc& image, std::span<const std::uint8_t> indices, Container container,
                                     const AcceptBlock& accept, unsigned threads) {
  // Each layout with its codes in the order tried. Codes that share a layout
  // give the same block, so a layout is taken under its first code that
  // gives a block `accept` accepts; one refused under that code may still
  // be taken under another, which a reader may read in another frame form.
  struct Candidate {
    Layout layout;
    std::vector<std::size_t> codes;  // places in `codes` below
    std::optional<EncodedBlock> block;
    std::size_t place = 0;  // of the code taken
  };
  const std::vector<std::uint16_t> codes = encodable_codes(image.frames, container);
  std::vector<Candidate> candidates;
  for (std::size_t place = 0; place < codes.size(); ++place) {
    const Layout layout = find_codec(codes[place], image.frames)->layout;
    auto found = std::find_if(candidates.begin(), candidates.end(),
                              [&](const Candidate& candidate) { return candidate.layout == layout; });
    if (found == candidates.end()) found = candidates.insert(candidates.end(), Candidate{layout, {}, {}, 0});
    found->codes.push_back(place);
  }
  // A large picture has its layouts encoded at once, and the row table's
  // rows measured on every thread besides (the other layouts take less).
  const bool parallel = threads > 1 && image.total_pixels() >= kParallelEncodePixels;
  const unsigned each = parallel ? threads : 1;
  const auto make = [&](Candidate& candidate) {
    // The layout's block is the same under each of its codes, and so is
    // whether it fits the container (every code here passes
    // check_encoding): it is made once.
    Marks marks;
    Result<Bytes> block = layout_encoder(candidate.layout).function(image, indices, each, marks);
    if (!block.ok() || size_error(0, block.value().size(), container)) return;
    for (const std::size_t place : candidate.codes) {
      if (accept && !accept(codes[place], block.value())) continue;
      candidate.block = EncodedBlock{codes[place], block.take(), std::move(marks)};
      candidate.place = place;
      return;
    }
  };
  // The stored block is the indices as they are, its size known before it
  // is made: it is made last, and only where no block taken is smaller (it
  // wins a tie, its code 0 being tried first) and the container holds it.
  Candidate* stored = nullptr;
  std::vector<Candidate*> others;
  for (Candidate& candidate : candidates) {
    if (candidate.layout == Layout::stored) {
      stored = &candidate;
    } else {
      others.push_back(&candidate);
    }
  }
  encode::run_tasks(others.size(), parallel ? threads : 1, [&](std::size_t i) { make(*others[i]); });
  if (stored != nullptr && !size_error(0, indices.size(), container) &&
      std::none_of(others.begin(), others.end(), [&](const Candidate* other) {
        return other->block && other->block->bytes.size() < indices.size();
      })) {
    make(*stored);
  }
  // The smallest block, ties going to the code tried first.
  Candidate* best = nullptr;
  for (Candidate& candidate : candidates) {
    if (!candidate.block) continue;
    if (best == nullptr || candidate.block->bytes.size() < best->block->bytes.size() ||
        (candidate.block->bytes.size() == best->block->bytes.size() && candidate.place < best->place)) {
      best = &candidate;
    }
  }
  if (best == nullptr) return message::encode_auto_none(std::string());
  return std::move(*best->block);
}

}  // namespace dorvask
