// Byte strings, as every test builds its fixtures and expectations.
#pragma once

#include <cstdint>
#include <vector>

#include "encode/encoders.hpp"

namespace dorvask::test {

using Bytes = encode::Bytes;

// The parts one after the other.
inline Bytes join(const std::vector<Bytes>& parts) { return encode::concat(parts); }

}  // namespace dorvask::test
