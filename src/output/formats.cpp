#include "output/formats.hpp"

#include <algorithm>
#include <iterator>

namespace dorvask {

namespace {

constexpr OutputFormat kOutputFormats[] = {
    {Format::ppm, "ppm", ".ppm", true, make_ppm_writer},
    {Format::png, "png", ".png", false, make_png_writer},
};

}  // namespace

const OutputFormat& output_format(Format format) {
  return *std::find_if(std::begin(kOutputFormats), std::end(kOutputFormats),
                       [format](const OutputFormat& entry) { return entry.format == format; });
}

const OutputFormat* find_output_format(std::string_view name) {
  const auto found = std::find_if(std::begin(kOutputFormats), std::end(kOutputFormats),
                                  [name](const OutputFormat& entry) { return name == entry.name; });
  return found == std::end(kOutputFormats) ? nullptr : found;
}

const OutputFormat* find_output_extension(std::string_view extension) {
  const auto found = std::find_if(std::begin(kOutputFormats), std::end(kOutputFormats),
                                  [extension](const OutputFormat& entry) { return extension == entry.extension; });
  return found == std::end(kOutputFormats) ? nullptr : found;
}

}  // namespace dorvask
