// What the run-length layouts share: little-endian fields appended to or set
// in a block, and the split of a byte sequence into run and literal packets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "core/bytes.hpp"
#include "encode/encoders.hpp"

namespace dorvask::encode {

// A field's low bytes, as its width fixes (core/bytes.hpp).
inline void put16(Bytes& out, std::uint32_t value) { append_le16(out, static_cast<std::uint16_t>(value)); }
inline void set16(Bytes& out, std::size_t position, std::uint32_t value) {
  store_le16(out.data() + position, static_cast<std::uint16_t>(value));
}
inline void put32(Bytes& out, std::uint32_t value) { append_le32(out, value); }
inline void set32(Bytes& out, std::size_t position, std::uint32_t value) { store_le32(out.data() + position, value); }

// Length of the run of bytes equal to data[i], at most `limit`.
inline std::size_t run_length(std::span<const std::uint8_t> data, std::size_t i, std::size_t limit) {
  std::size_t n = 1;
  while (i + n < data.size() && n < limit && data[i + n] == data[i]) ++n;
  return n;
}

// The packet that starts at data[i]: a run of at least `min_run` (at most
// `max_run`) equal bytes, or else a literal of at most `max_literal` bytes
// that ends where a run long enough to pay for a packet begins. With
// max_literal 0 every packet is a run. It depends on data[i..] alone, never
// on the packets before it, so a parse from any packet's start on is the
// same parse.
struct Packet {
  std::size_t length;
  bool run;
};
inline Packet next_packet(std::span<const std::uint8_t> data, std::size_t i, std::size_t min_run, std::size_t max_run,
                          std::size_t max_literal) {
  const std::size_t run = run_length(data, i, max_run);
  if (run >= min_run || max_literal == 0) return {run, true};
  std::size_t n = run;
  while (i + n < data.size() && n < max_literal) {
    const std::size_t next = run_length(data, i + n, min_run);
    if (next >= min_run) break;
    n += next;
  }
  return {std::min(n, max_literal), false};
}

// Splits `data` into run and literal packets, as next_packet takes them one
// after the other from the first byte.
template <typename EmitRun, typename EmitLiteral>
void split_packets(std::span<const std::uint8_t> data, std::size_t min_run, std::size_t max_run,
                   std::size_t max_literal, EmitRun emit_run, EmitLiteral emit_literal) {
  std::size_t i = 0;
  while (i < data.size()) {
    const Packet packet = next_packet(data, i, min_run, max_run, max_literal);
    if (packet.run) {
      emit_run(data[i], packet.length);
    } else {
      emit_literal(data.subspan(i, packet.length));
    }
    i += packet.length;
  }
}

}  // namespace dorvask::encode
