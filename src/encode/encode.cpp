#include "encode/encode.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include "core/layout.hpp"
#include "core/limits.hpp"

namespace dorvask {

namespace {

using encode::Bytes;

enum class Form : std::uint8_t { any_frames, one_frame, several_frames };

using Encoder = Result<Bytes> (*)(const ImageDesc& image, std::span<const std::uint8_t> indices);

struct EncodeEntry {
  std::uint16_t code;
  Form form;
  Encoder encoder;
  bool needs_header;  // the command line reads this code only from a header
};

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

Result<Bytes> stored(const ImageDesc&, std::span<const std::uint8_t> indices) {
  return Bytes(indices.begin(), indices.end());
}

Result<Bytes> byte_rle_block(const ImageDesc& image, std::span<const std::uint8_t> indices) {
  return encode::byte_rle(indices, image.width);
}

Result<Bytes> byte_rle_frames(const ImageDesc& image, std::span<const std::uint8_t> indices) {
  return encode::byte_rle_frames(frame_pixels(image, indices), image.width);
}

Result<Bytes> stride256(const ImageDesc& image, std::span<const std::uint8_t> indices) {
  return encode::stride256(indices, image.width, image.height);
}

Result<Bytes> sparse_frames(const ImageDesc& image, std::span<const std::uint8_t> indices) {
  return encode::sparse_frames(frame_rows(image, indices));
}

Result<Bytes> row_table(const ImageDesc& image, std::span<const std::uint8_t> indices) {
  // The table alone passes the offsets' range: no need to lay out the rows.
  const std::int64_t entries = std::int64_t{image.height} * image.frames;
  if (entries * layout::kRowEntrySize + layout::kEndMarkerSize + layout::kRowOrigin > layout::kMaxRowOffset) {
    return make_error(ErrorCode::encode_offset_limit);
  }
  return encode::row_table(encode::smallest_rows(frame_rows(image, indices), image.width), image.width, true);
}

// Key for key the decoders' dispatch table (decode/dispatch.cpp), in
// increasing code order. Code 0 is plain indices whatever the frame count;
// the other stored codes and the fixed-stride codes hold one frame.
constexpr EncodeEntry kEncodeTable[] = {
    {0x0, Form::any_frames, stored, false},        {0x1, Form::one_frame, stored, true},
    {0x2, Form::one_frame, byte_rle_block, false}, {0x2, Form::several_frames, byte_rle_frames, false},
    {0x100, Form::one_frame, stride256, false},    {0x101, Form::one_frame, stride256, false},
    {0x108, Form::any_frames, row_table, false},   {0x800, Form::one_frame, stored, false},
    {0x900, Form::one_frame, stride256, false},    {0x900, Form::several_frames, sparse_frames, false},
    {0x1108, Form::one_frame, row_table, false},
};

bool fits(Form form, std::int32_t frames) {
  switch (form) {
    case Form::any_frames:
      return true;
    case Form::one_frame:
      return frames == 1;
    case Form::several_frames:
      return frames > 1;
  }
  return false;
}

const EncodeEntry* find_entry(std::uint16_t code, std::int32_t frames) {
  const auto found = std::find_if(std::begin(kEncodeTable), std::end(kEncodeTable), [&](const EncodeEntry& entry) {
    return entry.code == code && fits(entry.form, frames);
  });
  return found == std::end(kEncodeTable) ? nullptr : found;
}

Error with_code(Error error, std::uint16_t code) {
  error.n[0] = code;
  return error;
}

}  // namespace

Error check_encoding(std::uint16_t code, std::int32_t frames, Container container) {
  const EncodeEntry* entry = find_entry(code, frames);
  if (entry == nullptr) {
    const bool known = std::any_of(std::begin(kEncodeTable), std::end(kEncodeTable),
                                   [code](const EncodeEntry& e) { return e.code == code; });
    if (!known) return make_error(ErrorCode::unsupported_code, {}, {code});
    return make_error(ErrorCode::encode_one_frame, {}, {code, frames});
  }
  if (code == 0x2 && frames > layout::kMaxTableFrames) {
    return make_error(ErrorCode::encode_frame_limit, {}, {code, layout::kMaxTableFrames, frames});
  }
  if (entry->needs_header && container == Container::raw_block) {
    return make_error(ErrorCode::encode_needs_header, {}, {code});
  }
  return {};
}

Result<Bytes> encode_block(std::uint16_t code, const ImageDesc& image, std::span<const std::uint8_t> indices,
                           Container container) {
  if (Error error = check_encoding(code, image.frames, container)) return error;
  Result<Bytes> block = find_entry(code, image.frames)->encoder(image, indices);
  if (!block.ok()) return with_code(block.error(), code);
  const auto size = static_cast<std::int64_t>(block.value().size());
  if (container == Container::img_file && size > kMaxHeaderDataSize) {
    return make_error(ErrorCode::encode_header_size, {}, {code, size});
  }
  if (size > kMaxAddressable) return make_error(ErrorCode::encode_block_size, {}, {code, size});
  return block;
}

std::vector<std::uint16_t> encodable_codes(std::int32_t frames, Container container) {
  std::vector<std::uint16_t> codes;
  for (const EncodeEntry& entry : kEncodeTable) {
    if (fits(entry.form, frames) && !check_encoding(entry.code, frames, container)) codes.push_back(entry.code);
  }
  return codes;
}

Result<EncodedBlock> encode_smallest(const ImageDesc& image, std::span<const std::uint8_t> indices,
                                     Container container) {
  std::optional<EncodedBlock> best;
  std::vector<Encoder> tried;
  for (const std::uint16_t code : encodable_codes(image.frames, container)) {
    // Codes that share a layout give the same block, and the lower code
    // has it already.
    const Encoder encoder = find_entry(code, image.frames)->encoder;
    if (std::find(tried.begin(), tried.end(), encoder) != tried.end()) continue;
    tried.push_back(encoder);
    Result<Bytes> block = encode_block(code, image, indices, container);
    if (!block.ok()) continue;
    if (!best || block.value().size() < best->bytes.size()) best = EncodedBlock{code, block.take()};
  }
  if (!best) return make_error(ErrorCode::encode_auto_none);
  return std::move(*best);
}

}  // namespace dorvask
