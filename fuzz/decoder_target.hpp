// The shape every single-decoder fuzz target shares. An input is
//
//   width (u16), height (u16), frame count (i16), parameter (u32), block
//
// little-endian; the parameter is the byte budget or data size for the
// decoders that take one. The output buffer is width x height x frames
// bytes, as the dispatch allocates it, and both it and the block are heap
// buffers of exactly their size.
#pragma once

#include <algorithm>
#include <optional>

#include "fuzz_support.hpp"
#include "reference.hpp"

namespace dorvask::fuzz {

inline constexpr std::size_t kDecoderFieldsSize = 10;

struct DecoderRun {
  ImageState state;
  std::uint32_t parameter = 0;
  ExactBuffer block;
  ExactBuffer out;
};

// Runs `decode(run, writer, reader)` and checks its cursor and bounds, then
// compares the output with `reference(run)` when that finishes. Returns -1
// for inputs whose output would be too large to be worth decoding.
template <typename Decode, typename Reference>
int fuzz_decoder(const std::uint8_t* data, std::size_t size, Decode decode, Reference reference) {
  FieldReader fields(data, size);
  ImageState state;
  state.width = fields.u16();
  state.height = fields.u16();
  state.frame_count = static_cast<std::int16_t>(fields.u16());
  const std::uint32_t parameter = fields.u32();
  const std::int64_t out_size = output_size(state);
  if (out_size < 0) return -1;

  DecoderRun run{state, parameter, ExactBuffer(fields.rest()), ExactBuffer(static_cast<std::size_t>(out_size))};
  run.state.data_size = static_cast<std::uint32_t>(run.block.span().size());

  OutputWriter writer(run.out.span());
  const BlockReader reader(run.block.span());
  const std::size_t cursor = decode(run, writer, reader);
  check(cursor == writer.cursor(), "returned cursor differs from the writer's");
  check(cursor <= run.out.span().size(), "cursor past the output buffer");

  if (const std::optional<Decoded> expected = reference(run)) {
    check(expected->cursor == cursor, "cursor differs from the reference decoder's");
    check(std::equal(expected->bytes.begin(), expected->bytes.end(), run.out.span().begin()),
          "output differs from the reference decoder's");
  }
  return 0;
}

}  // namespace dorvask::fuzz
