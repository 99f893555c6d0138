// What the combination rules ask of a command line: each fact holds or
// not, read once from the options and the words; a rule names the facts
// under which it refuses (command_line/rules.cpp).
#pragma once

#include <cstdint>

#include "driver/command_line.hpp"

namespace dorvask::cli {

// The facts by their names alone, for the rule table to read as a table.
namespace fact {
enum Fact : std::uint8_t {
  // The form
  legacy,            // the seven-argument form
  files,             // the form INPUT OUTPUT
  batch,             // --batch, converting or writing back
  info,              // --info
  encode,            // --encode, or --like with one IMG file
  like,              // --like
  batch_write_back,  // --batch --like=DATA
  writes_back,       // --encode or --batch --like: pictures into IMG files
  output_named,      // the seven-argument form or INPUT OUTPUT, whose words name the output
  // The output
  format_given,    // --format, as against the default or an extension
  format_png,      // PNG pictures, one a frame
  apng,            // one animated PNG
  sheet,           // --sheet
  png,             // any of the three
  png_written,     // png, by a form that makes pictures (not --encode or --info)
  pattern,         // --pattern
  output_pattern,  // the form INPUT OUTPUT's output is a pattern of frame names
  output_stdout,   // the output is -, standard output
  stdout_frames,   // more frames than the output format can put on standard output
  gallery_unseen,  // the outputs are pictures a browser does not show
  // The options given, as their values are left
  delay,
  gap,
  background,
  png_level,
  png_filter,
  png_compact,
  transparent,
  start_number,
  raw_block,  // --raw=WIDTHxHEIGHT
  code,
  size,
  frames,  // --frames=N, not auto
  max_pixels,
  palette_out,
  gallery,
  out_dir,
  quiet,
  verbose,
  encode_given,  // --encode, as against a mode --like chose
  nearest,
  keep_out,
  keep_out_all,  // --keep-out leaves no entry
  lead,
  raw,  // --raw alone
  changed_only,
  in_place,
  operand_stdin,  // an operand is -
  kFactCount
};
static_assert(kFactCount <= 64, "Facts holds a bit per fact");

}  // namespace fact

// A set of facts.
class Facts {
 public:
  constexpr Facts() = default;
  constexpr Facts(fact::Fact one) : bits_(std::uint64_t{1} << one) {}  // a set of one
  constexpr Facts operator|(Facts other) const {
    Facts both;
    both.bits_ = bits_ | other.bits_;
    return both;
  }
  constexpr bool all_of(Facts facts) const { return (bits_ & facts.bits_) == facts.bits_; }
  constexpr bool any_of(Facts facts) const { return (bits_ & facts.bits_) != 0; }

 private:
  std::uint64_t bits_ = 0;
};
constexpr Facts operator|(fact::Fact a, fact::Fact b) { return Facts(a) | b; }

// The facts that hold for a command line whose words are read.
Facts facts_of(const CommandLine& command);

}  // namespace dorvask::cli
