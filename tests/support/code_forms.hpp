// The code forms the encoding tests go through: every row of the codec
// table with one frame and with three, as its frame form takes them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/codecs.hpp"

namespace dorvask::test {

struct CodeForm {
  std::uint16_t code;
  std::int32_t frames;
  Layout layout;
  bool needs_header;
};

inline std::vector<CodeForm> code_forms() {
  std::vector<CodeForm> forms;
  for (const Codec& codec : kCodecs) {
    for (const std::int32_t frames : {1, 3}) {
      if (form_fits(codec.form, frames)) forms.push_back({codec.code, frames, codec.layout, codec.needs_header});
    }
  }
  return forms;
}

}  // namespace dorvask::test
