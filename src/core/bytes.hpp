// Integers in the byte order a file format fixes, read from and written to
// bytes one at a time: little-endian in the IMG layouts, big-endian in PNG.
// Never a cast of file bytes onto a wider type, so neither the machine's
// byte order nor the bytes' alignment matters. A store takes the low bytes
// of its value, as the field's width fixes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dorvask {

inline std::uint16_t load_le16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

inline std::uint16_t load_be16(const std::uint8_t* at) { return static_cast<std::uint16_t>((at[0] << 8) | at[1]); }

inline std::uint32_t load_be32(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// The low kBytes bytes of `value`, least significant first. Made in a
// local array and copied, which the compiler turns into one store.
template <std::size_t kBytes>
void store_le(std::uint8_t* at, std::uint64_t value) {
  static_assert(kBytes >= 1 && kBytes <= 8);
  std::uint8_t bytes[kBytes];
  for (std::size_t i = 0; i < kBytes; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  std::memcpy(at, bytes, kBytes);
}

inline void store_le16(std::uint8_t* at, std::uint16_t value) { store_le<2>(at, value); }
inline void store_le32(std::uint8_t* at, std::uint32_t value) { store_le<4>(at, value); }

inline void store_be16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

inline void store_be32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

inline void append_le16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.resize(out.size() + 2);
  store_le16(out.data() + out.size() - 2, value);
}

inline void append_le32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.resize(out.size() + 4);
  store_le32(out.data() + out.size() - 4, value);
}

inline void append_be16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.resize(out.size() + 2);
  store_be16(out.data() + out.size() - 2, value);
}

inline void append_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.resize(out.size() + 4);
  store_be32(out.data() + out.size() - 4, value);
}

}  // namespace dorvask
