// The combination rules: which options go together, which exclude each
// other and which belong to which forms, checked once the words are read.
#pragma once

#include <string>

#include "core/error.hpp"
#include "driver/command_line.hpp"
#include "driver/command_line/option_table.hpp"

namespace dorvask::cli {

// The refusal of an option that does not combine with the rest of the
// command line: "dorvask: OPTION: WHY".
Error refuse(const std::string& option, std::string why);

// What a mode option is told when another mode option was given.
inline constexpr const char* kOneModeOnly = "goes with none of --batch, --info and --encode but itself";

// The first rule the command line breaks, if any. `given` marks the rows
// its options used.
Error check_combinations(const CommandLine& command, const GivenRows& given);

}  // namespace dorvask::cli
