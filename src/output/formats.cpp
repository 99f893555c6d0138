#include "output/formats.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

namespace dorvask {

namespace {

constexpr OutputFormat kOutputFormats[] = {
    {Format::ppm, "ppm", ".ppm", true, false, make_ppm_writer},
    {Format::png, "png", ".png", false, false, make_png_writer},
    {Format::apng, "apng", ".png", false, true, make_apng_writer},
    {Format::sheet, nullptr, ".png", false, true, make_sheet_writer},
};

}  // namespace

const OutputFormat& output_format(Format format) {
  return *std::find_if(std::begin(kOutputFormats), std::end(kOutputFormats),
                       [format](const OutputFormat& entry) { return entry.format == format; });
}

// By the extension, which is what a browser opening a file from disk goes
// by: every format written as .png, single pictures or animated ones.
bool browsers_show(const OutputFormat& format) { return std::string_view(format.extension) == ".png"; }

std::string browser_format_options() {
  std::string options;
  for (const OutputFormat& entry : kOutputFormats) {
    // A format chosen by an option of its own (a sheet) has no --format name.
    if (!browsers_show(entry) || entry.name == nullptr) continue;
    if (!options.empty()) options += " or ";
    options += std::string("--format=") + entry.name;
  }
  return options;
}

std::string output_format_names(std::string_view between, std::string_view last) {
  std::vector<std::string_view> names;
  for (const OutputFormat& entry : kOutputFormats) {
    if (entry.name != nullptr) names.emplace_back(entry.name);
  }
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? last : between;
    list += names[i];
  }
  return list;
}

const OutputFormat* find_output_format(std::string_view name) {
  const auto found =
      std::find_if(std::begin(kOutputFormats), std::end(kOutputFormats),
                   [name](const OutputFormat& entry) { return entry.name != nullptr && name == entry.name; });
  return found == std::end(kOutputFormats) ? nullptr : found;
}

const OutputFormat* find_output_extension(std::string_view extension) {
  const auto found = std::find_if(std::begin(kOutputFormats), std::end(kOutputFormats),
                                  [extension](const OutputFormat& entry) { return extension == entry.extension; });
  return found == std::end(kOutputFormats) ? nullptr : found;
}

}  // namespace dorvask
