// The shape every single-decoder fuzz target shares. An input is
//
//   width (u16), height (u16), frame count (i16), parameter (u32), block
//
// little-endian. The parameter is the block's data size: the bytes given
// are the part of the block the input delivered, and the rest up to the
// data size reads as zero (a data size below the bytes given cuts them
// there; one above kMaxAddressable is the bytes given). The byte run-length
// target takes it as the stream's budget instead, over the bytes given.
// The output buffer is width x height x frames bytes, as the dispatch
// allocates it, and both it and the block are heap buffers of exactly their
// size.
#pragma once

#include <algorithm>
#include <optional>

#include "core/limits.hpp"
#include "decode/decoders.hpp"
#include "fuzz_support.hpp"
#include "reference.hpp"

namespace dorvask::fuzz {

inline constexpr std::size_t kDecoderFieldsSize = 10;

struct DecoderRun {
  ImageDesc image;
  std::uint32_t parameter = 0;
  ExactBuffer held;
  std::uint64_t block_size = 0;
  ExactBuffer out;

  ReferenceBlock block() const { return {held.span(), block_size}; }
};

enum class Parameter { data_size, budget };

// Runs `decode(run, reader, writer)` and checks its bounds, then compares the
// output with `reference(run)` when that finishes. Returns -1 for inputs
// whose output would be too large to be worth decoding.
template <typename Decode, typename Reference>
int fuzz_decoder(const std::uint8_t* data, std::size_t size, Parameter meaning, Decode decode, Reference reference) {
  FieldReader fields(data, size);
  ImageDesc image;
  image.width = fields.u16();
  image.height = fields.u16();
  image.frames = static_cast<std::int16_t>(fields.u16());
  const std::uint32_t parameter = fields.u32();
  const std::int64_t out_size = output_size(image);
  if (out_size < 0) return -1;

  std::span<const std::uint8_t> given = fields.rest();
  std::uint64_t block_size = given.size();
  if (meaning == Parameter::data_size && parameter <= kMaxAddressable) {
    block_size = parameter;
    given = given.first(std::min<std::size_t>(given.size(), parameter));
  }
  DecoderRun run{image, parameter, ExactBuffer(given), block_size, ExactBuffer(static_cast<std::size_t>(out_size))};
  run.image.data_size = static_cast<std::uint32_t>(block_size);

  IndexSink writer(run.out.span());
  const BlockReader reader(run.held.span(), block_size);
  decode(run, reader, writer);
  const std::size_t cursor = writer.cursor();
  check(cursor <= run.out.span().size(), "cursor past the output buffer");

  if (const std::optional<Decoded> expected = reference(run)) {
    check(expected->cursor == cursor, "cursor differs from the reference decoder's");
    check(std::equal(expected->bytes.begin(), expected->bytes.end(), run.out.span().begin()),
          "output differs from the reference decoder's");
  }
  return 0;
}

}  // namespace dorvask::fuzz
