// The option table's rows, which the parts of the command line are made
// from: the parser reads words by them, the combination rules check the
// modes they name, the help lays out their entries.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "driver/command_line.hpp"

namespace dorvask::cli {

enum class Value : std::uint8_t {
  flag,      // --name alone; sets `flag`, or calls `apply` with no value
  optional,  // --name alone, or --name=value (never as a separate word); `apply`
  number,    // a number from `low` to `high` for `store`
  choice,    // one of `choices` ("8|6|auto"); its position to `store`
  file,      // a file name, not empty, into `text`
  folder,    // a folder name into `text`; as a separate word it may not start with "-"
  custom,    // a value `apply` reads
};

using Modes = std::uint8_t;
constexpr Modes mode_bit(Mode mode) { return static_cast<Modes>(1u << static_cast<unsigned>(mode)); }
constexpr Modes kConvert = mode_bit(Mode::convert);
constexpr Modes kFiles = mode_bit(Mode::files);
constexpr Modes kBatch = mode_bit(Mode::batch);
constexpr Modes kInfo = mode_bit(Mode::info);
constexpr Modes kEncode = mode_bit(Mode::encode);
// What makes pictures: the seven-argument form, the form INPUT OUTPUT, --batch.
constexpr Modes kConversions = kConvert | kFiles | kBatch;
constexpr Modes kAnyMode = kConversions | kInfo | kEncode;

// Where the combination rules check that an option given belongs to the
// mode (command_line/rules.cpp). The first refusal found is the one
// reported, so each row keeps the place among the rules that its check has
// always had; a new option takes the first.
enum class Turn : std::uint8_t {
  first,       // before every other rule: what inspection and write-back cannot use
  pictures,    // right after: what shapes the pictures
  batch,       // after the rules of the raw block
  write_back,  // after the rules of --gallery and --quiet
  placed,      // where a rule names the row, or in rules of the option's own
};

// The option groups of --help, in its order.
enum class Heading : std::uint8_t { output, files_form, batch, write_back };

struct HelpEntry {
  Heading heading = Heading::output;
  const char* term = nullptr;  // what follows the name: "=N", "[=COLUMNS]"; none: "=" and the choices
  const char* text = nullptr;  // the description, its lines as --help breaks them
  // In place of either, made from the tables and constants they name.
  std::string (*make_term)() = nullptr;
  std::string (*make_text)() = nullptr;
};

using Apply = Error (*)(Options& options, const std::string& option, const std::string& value);

struct OptionRow {
  const char* name;
  Value value;
  std::int64_t low = 0;  // Value::number
  std::int64_t high = 0;
  const char* choices = nullptr;                        // Value::choice
  bool Options::*flag = nullptr;                        // Value::flag
  void (*store)(Options&, std::int64_t) = nullptr;      // Value::number, Value::choice
  std::optional<std::string> Options::*text = nullptr;  // Value::file, Value::folder
  Apply apply = nullptr;
  bool names_file = false;  // Value::custom: the value is a file's name
  Modes modes = kAnyMode;
  bool batch_like = false;  // also taken by --batch with --like=DATA, the batch write-back
  Turn turn = Turn::first;
  // The form the option names, whatever else the line holds: the usage line
  // a refusal shows is that form's (--encode and --like name the
  // write-back, which --batch makes the batch write-back).
  std::optional<Mode> names_form = std::nullopt;
  HelpEntry help;
};

// The palette switch: -p, or any word that starts with it, as the
// seven-argument form has always read it.
inline bool is_palette_switch(const char* word) { return word[0] == '-' && word[1] == 'p'; }

// Every row, in the order of --help.
std::span<const OptionRow> option_rows();

// The rows given on a command line, by their place in the table.
inline constexpr std::size_t kMostOptionRows = 64;
using GivenRows = std::bitset<kMostOptionRows>;
std::size_t row_index(const OptionRow& row);

inline bool takes_value(const OptionRow& row) { return row.value != Value::flag; }
// Whether the value may come as the next word: not for a flag, nor for an
// option whose value is optional.
inline bool takes_separate_value(const OptionRow& row) {
  return row.value != Value::flag && row.value != Value::optional;
}

// A name has one row, or two: --name alone and --name=value. None for a
// name the table lacks.
const OptionRow* find_option(std::string_view name, bool with_value);
// The row of a name the table holds.
const OptionRow& row_named(std::string_view name);

}  // namespace dorvask::cli
