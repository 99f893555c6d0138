/*
 * Turns the text of an option's value into fields of Options, or into an Error that says what was
 * wrong with it. apply_row chooses the path by the row's kind: numbers and choices are checked and
 * handed to the row's store function, file and folder names go into a text field, and the rest go
 * to the row's reader. Numbers pass through strict_number wherever they are decimal, octal or
 * hexadecimal by prefix. An empty Error means success. Some readers also change Options::mode, so
 * their result depends on the options read before them.
 */
#include "driver/command_line/option_values.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "driver/command_line/rules.hpp"
#include "output/formats.hpp"
#include "output/palette_files.hpp"

namespace dorvask::cli {

namespace {

// Writes out only on success, so the caller's variable keeps its value after a refusal.
Error number_option(const std::string& option, const std::string& value, std::int64_t low, std::int64_t high,
                    std::int64_t& out) {
  const std::optional<std::int64_t> number = strict_number(value, low, high);
  if (!number) {
    return bad_value(option,
                     "'" + value + "' is not a number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  out = *number;
  return {};
}

// "8, 6 or auto" of "8|6|auto".
std::string choice_list(std::string_view choices) {
  std::string list(choices.substr(0, choices.find('|')));
  // For "8|6|auto" the bars are at 1 and 3: the first adds ", 6", and the second, with no bar
  // after it, adds " or auto".
  for (std::size_t bar = choices.find('|'); bar != std::string_view::npos;) {
    const std::size_t next = choices.find('|', bar + 1);
    list += next == std::string_view::npos ? " or " : ", ";
    list += choices.substr(bar + 1, next == std::string_view::npos ? next : next - bar - 1);
    bar = next;
  }
  return list;
}

Error set_mode(Options& options, Mode mode, const std::string& option) {
  // Mode::convert counts as no form chosen yet, so it alone can be replaced. Naming the same form
  // twice passes; --batch then --info is refused.
  if (options.mode != Mode::convert && options.mode != mode) {
    return refuse(option, kOneModeOnly);
  }
  options.mode = mode;
  return {};
}

}  // namespace

Error bad_value(const std::string& option, std::string why) {
  return message::option_bad_value(option, std::move(why));
}

// Base 0 lets the prefix choose: 0x10 is 16 and 010 is 8. The whole text must be used up, so "08"
// is refused, as reading stops at the 8.
std::optional<std::int64_t> strict_number(const std::string& text, std::int64_t low, std::int64_t high) {
  // strtoll would skip leading white space, so it is refused first.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  // strtoll sets errno on overflow but does not clear it on success; an old error would refuse a
  // good number.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value < low || value > high) return std::nullopt;
  return value;
}

Error apply_row(const OptionRow& row, Options& o, const std::string& option, const std::string& value) {
  switch (row.value) {
    case Value::flag:
      // A flag row without a field, such as --batch, must have a reader.
      if (row.flag == nullptr) return row.apply(o, option, value);
      o.*row.flag = true;
      return {};
    case Value::optional:
    case Value::custom:
      return row.apply(o, option, value);
    case Value::number: {
      std::int64_t number = 0;
      if (Error e = number_option(option, value, row.low, row.high, number)) return e;
      row.store(o, number);
      return {};
    }
    case Value::choice: {
      const std::string_view choices = row.choices;
      std::int64_t index = 0;
      // The position counts from 0: "auto" in "8|6|auto" is found at character 4 with index 2.
      // After the last word, at is one past the size, which ends the loop.
      for (std::size_t at = 0; at <= choices.size(); ++index) {
        const std::size_t bar = std::min(choices.find('|', at), choices.size());
        if (choices.substr(at, bar - at) == value) {
          row.store(o, index);
          return {};
        }
        at = bar + 1;
      }
      return bad_value(option, "'" + value + "' is not " + choice_list(choices));
    }
    case Value::file:
    case Value::folder:
      if (value.empty()) {
        return bad_value(option, row.value == Value::file ? "the file name is empty" : "the folder name is empty");
      }
      o.*row.text = value;
      return {};
  }
  return {};
}

void store_palette_bits(Options& o, std::int64_t choice) {
  // In the order of the row's choices, "8|6|auto"; reorder both together.
  constexpr PaletteBits kBits[] = {PaletteBits::eight, PaletteBits::six, PaletteBits::detect};
  o.palette_bits = kBits[choice];
}

Error read_format(Options& o, const std::string& option, const std::string& value) {
  // In any case, as an output's extension is read.
  std::string name = value;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const OutputFormat* format = find_output_format(name);
  if (format == nullptr) return bad_value(option, "'" + value + "' is not " + output_format_names(", ", " or "));
  o.format = format->format;
  // Set even when the value names the default format, so a given format can be told from an
  // untouched one.
  o.format_given = true;
  return {};
}

Error read_png_level(Options& o, const std::string& option, const std::string& value) {
  if (value == "max") {
    o.png_level = kPngLevelMax;
    return {};
  }
  std::int64_t level = 0;
  if (Error e = number_option(option, value, 0, kPngLevelHighest, level)) return e;
  o.png_level = static_cast<int>(level);
  return {};
}

Error read_sheet(Options& o, const std::string& option, const std::string& value) {
  // Sheet columns beyond this make pictures too wide for any output.
  constexpr std::int64_t kMaxColumns = 0xFFFF;
  o.sheet = true;
  if (value.empty()) return {};
  std::int64_t columns = 0;
  if (Error e = number_option(option, value, 1, kMaxColumns, columns)) return e;
  o.sheet_columns = static_cast<std::uint32_t>(columns);
  return {};
}

Error read_palette_out(Options& o, const std::string& option, const std::string& value) {
  if (!is_palette_file_name(value))
    return bad_value(option, "'" + value + "' ends in none of " + palette_file_choices());
  o.palette_out = value;
  return {};
}

// "64x48" or "64x48+100": the sides from 1 to 65535, the offset from 0.
Error read_raw_block(Options& o, const std::string& option, const std::string& value) {
  const std::size_t x = value.find('x');
  const std::size_t plus = value.find('+');
  const std::string width = value.substr(0, x);
  // In "64x48+100", x is 2 and plus is 5, so two characters from 3 give "48". Without a plus the
  // count is huge and takes the rest; the min stops it wrapping when the plus comes first. The
  // first x splits, so 0x40x48 has width 0 and is refused.
  const std::string height = x == std::string::npos ? std::string() : value.substr(x + 1, plus - std::min(plus, x + 1));
  const auto w = strict_number(width, 1, 0xFFFF);
  const auto h = x == std::string::npos ? std::nullopt : strict_number(height, 1, 0xFFFF);
  const auto offset =
      plus == std::string::npos ? std::optional<std::int64_t>(0) : strict_number(value.substr(plus + 1), 0, INT64_MAX);
  if (!w || !h || !offset || (plus != std::string::npos && plus < x)) {
    return bad_value(option, "'" + value + "' is not WIDTHxHEIGHT or WIDTHxHEIGHT+OFFSET, sides from 1 to 65535");
  }
  o.raw_block = Options::RawBlock{.width = static_cast<std::uint16_t>(*w),
                                  .height = static_cast<std::uint16_t>(*h),
                                  .offset = static_cast<std::uint64_t>(*offset)};
  return {};
}

// With read_like and read_encode, this makes --batch and the write-back options end in Mode::batch
// in either order.
Error read_batch(Options& o, const std::string& option, const std::string&) {
  // --like or --encode before it: a batch write-back, or a refusal of the
  // combination rules.
  if (o.mode == Mode::encode) o.mode = Mode::batch;
  return set_mode(o, Mode::batch, option);
}

Error read_info(Options& o, const std::string& option, const std::string&) { return set_mode(o, Mode::info, option); }

Error read_frames(Options& o, const std::string& option, const std::string& value) {
  if (value == "auto") {
    // A later auto undoes an earlier number.
    o.frames.reset();
    return {};
  }
  std::int64_t frames = 0;
  // number_option's own message is dropped because it would not mention auto.
  if (number_option(option, value, 1, INT32_MAX, frames)) {
    return bad_value(option, "'" + value + "' is not auto or a number from 1 to " + std::to_string(INT32_MAX));
  }
  o.frames = static_cast<std::int32_t>(frames);
  return {};
}

Error read_encode(Options& o, const std::string& option, const std::string& value) {
  // In a batch write-back, the code of every file written.
  if (o.mode != Mode::batch) {
    if (Error e = set_mode(o, Mode::encode, option)) return e;
  }
  // Kept apart from the code, since --encode=auto leaves the code empty.
  o.encode_given = true;
  if (value == "auto") {
    o.encode_code.reset();
    return {};
  }
  std::int64_t code = 0;
  if (number_option(option, value, 0, 0xFFFF, code)) {
    return bad_value(option, "'" + value + "' is not auto or a code from 0 to 0xffff");
  }
  o.encode_code = static_cast<std::uint16_t>(code);
  return {};
}

// "0,5,240-255": indices and inclusive ranges.
Error read_keep_out(Options& o, const std::string& option, const std::string& value) {
  IndexSet& set = o.keep_out;
  // Starts afresh, so a second --keep-out replaces the first list.
  set.assign(256, false);
  std::size_t at = 0;
  // Running up to and including the size gives "0," an empty last item, which strict_number
  // refuses.
  while (at <= value.size()) {
    const std::size_t comma = std::min(value.find(',', at), value.size());
    const std::string item = value.substr(at, comma - at);
    // Searching from 1 leaves a leading minus in the number, so "-5" is refused as out of range
    // and not read as a range.
    const std::size_t dash = item.find('-', 1);
    const auto first = strict_number(item.substr(0, dash), 0, 255);
    const auto last = dash == std::string::npos ? first : strict_number(item.substr(dash + 1), 0, 255);
    if (!first || !last || *last < *first) {
      return bad_value(option, "'" + item + "' is not an index or a range of indices from 0 to 255");
    }
    for (std::int64_t i = *first; i <= *last; ++i) set[static_cast<std::size_t>(i)] = true;
    at = comma + 1;
  }
  return {};
}

Error read_lead(Options& o, const std::string& option, const std::string& value) {
  // Checked before strtoul, which would also take a sign or 0x and stop quietly at a bad
  // character. Eight digits exactly fill 32 bits: 0000002A gives 42.
  const bool hex = value.size() == 8 && std::all_of(value.begin(), value.end(), [](char c) {
                     return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                   });
  if (!hex) return bad_value(option, "'" + value + "' is not 8 hexadecimal digits");
  o.lead = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 16));
  return {};
}

Error read_like(Options& o, const std::string& option, const std::string& value) {
  if (o.mode != Mode::encode && o.mode != Mode::convert && o.mode != Mode::batch) {
    return refuse(option, "does not combine with --info");
  }
  if (value.empty()) return bad_value(option, "the file name is empty");
  // A batch stays a batch; otherwise --like alone selects the write-back.
  if (o.mode != Mode::batch) o.mode = Mode::encode;
  o.like = value;
  return {};
}

}  // namespace dorvask::cli
