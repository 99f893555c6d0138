#include "driver/common.hpp"

#include <cstdio>

#include "decode/dispatch.hpp"
#include "platform/system.hpp"

namespace dorvask {

Rendering rendering_for(const Options& options, const Palette& palette) {
  Rendering rendering;
  rendering.palette = palette;
  rendering.transparent = options.transparent;
  rendering.png_level = options.png_level;
  rendering.png_filter = options.png_filter;
  rendering.png_compact = options.png_compact;
  rendering.threads = platform::processor_count();
  rendering.scale = options.scale.value_or(1);
  if (options.delay) rendering.delay_ms = *options.delay;
  rendering.sheet.columns = options.sheet_columns;
  rendering.sheet.gap = options.gap.value_or(0);
  rendering.sheet.background = options.background.value_or(0);
  return rendering;
}

const OutputFormat& output_for(const Options& options) {
  return output_format(options.sheet ? Format::sheet : options.format);
}

const char* family_name(const ImageDesc& image) {
  const Codec* codec = find_dispatch(image);
  return codec != nullptr ? codec->family : kUnsupportedFamily;
}

std::string hex_code(std::uint16_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(code));
  return text;
}

}  // namespace dorvask
