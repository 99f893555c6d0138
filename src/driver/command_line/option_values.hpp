// How the option table's rows read their values into the Options: the
// kinds every row shares, and the readers of the options that read more.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "core/error.hpp"
#include "driver/command_line.hpp"
#include "driver/command_line/option_table.hpp"

namespace dorvask::cli {

// The whole text must be one number in a form strtol reads with base 0,
// within [low, high].
std::optional<std::int64_t> strict_number(const std::string& text, std::int64_t low, std::int64_t high);

// A value the option does not take: message::option_bad_value.
Error bad_value(const std::string& option, std::string why);

// The value as the row's kind reads it, and its effect on the options.
Error apply_row(const OptionRow& row, Options& options, const std::string& option, const std::string& value);

// Value::number and Value::choice: the value into an Options field.
template <auto member>
void store(Options& options, std::int64_t value) {
  using Field = typename std::remove_reference_t<decltype(options.*member)>::value_type;
  options.*member = static_cast<Field>(value);
}
void store_palette_bits(Options& options, std::int64_t choice);  // in the order "8|6|auto"

// The readers of the options whose values take more than one kind's rule,
// and of the mode options.
Error read_format(Options& options, const std::string& option, const std::string& value);
Error read_png_level(Options& options, const std::string& option, const std::string& value);
Error read_sheet(Options& options, const std::string& option, const std::string& value);
Error read_palette_out(Options& options, const std::string& option, const std::string& value);
Error read_raw_block(Options& options, const std::string& option, const std::string& value);
Error read_batch(Options& options, const std::string& option, const std::string& value);
Error read_info(Options& options, const std::string& option, const std::string& value);
Error read_frames(Options& options, const std::string& option, const std::string& value);
Error read_encode(Options& options, const std::string& option, const std::string& value);
Error read_keep_out(Options& options, const std::string& option, const std::string& value);
Error read_lead(Options& options, const std::string& option, const std::string& value);
Error read_like(Options& options, const std::string& option, const std::string& value);

}  // namespace dorvask::cli
