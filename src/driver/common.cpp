/*
 * Describes an image's codec family, a path and a code for output.
 */
#include "driver/common.hpp"

#include <cstdio>

#include "decode/dispatch.hpp"

namespace dorvask {

const char* family_name(const ImageDesc& image) {
  const Codec* codec = find_dispatch(image);
  return codec != nullptr ? codec->family : kUnsupportedFamily;
}

JsonObject json_path(const std::string& path) {
  JsonObject object;
  object.add_text("path", path);
  // JSON text is UTF-8, so base64 keeps the exact bytes of any other path.
  if (!is_utf8(path)) object.add_text("path_base64", base64(path));
  return object;
}

std::string hex_code(std::uint16_t code) {
  // The longest result, "0xffff" with its terminator, takes 7.
  char text[8];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(code));
  return text;
}

}  // namespace dorvask
