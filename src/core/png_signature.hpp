// The eight bytes every PNG file starts with: written by the output layer,
// looked for by the input layer when it tells a picture's format, so kept
// in core, below both.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace dorvask {

inline constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Whether `bytes` start with the signature.
constexpr bool starts_with_png_signature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

}  // namespace dorvask
