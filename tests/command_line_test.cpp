/*
 * Checks how argument text turns into numbers and then into a request. Number reading is tested
 * directly on parse_number, while the other tests go through the parse helper, which puts a
 * program name in front and hands the array to parse_arguments. Together they fix how wide values
 * are cut to their fields, where a palette switch counts as one, and which argument lists lead to
 * usage, help or version instead of a run.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "driver/command_line.hpp"

namespace dorvask {
namespace {

struct NumberCase {
  const char* text;
  std::int32_t value;
};

TEST(ParseNumber, ReadsBaseZeroFormsAndClamps) {
  // A leading 0 means octal, so 017 gives 15, while 09 stops at the 9 and gives 0. Values past
  // either end of int32 clamp instead of wrapping.
  const NumberCase cases[] = {
      {"12", 12},          {"0x1F", 31},        {"0X1f", 31},       {"017", 15},
      {"-0x10", -16},      {"+7", 7},           {"  \t42", 42},     {"12abc", 12},
      {"abc", 0},          {"", 0},             {"0x", 0},          {"09", 0},
      {"2147483647", INT32_MAX},                {"2147483648", INT32_MAX},
      {"99999999999999999999", INT32_MAX},      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},               {"-p", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << '"' << c.text << '"';
}

ParsedArguments parse(std::vector<const char*> args) {
  args.insert(args.begin(), "dorvask");
  return parse_arguments(static_cast<int>(args.size()), args.data());
}

TEST(ParseArguments, TruncatesToFieldWidths) {
  // Fields keep the low bits of the clamped number: 0x12345 becomes 0x2345, 0x10001 becomes 1, and
  // -1 sets every bit of an unsigned field.
  const ParsedArguments parsed = parse({"0x12345", "-1", "-1", "0x10001", "3", "out00", "in"});
  ASSERT_EQ(parsed.request, Request::run);
  EXPECT_EQ(parsed.command.width, 0x2345);
  EXPECT_EQ(parsed.command.height, 0xFFFF);
  EXPECT_EQ(parsed.command.data_size, 0xFFFFFFFFu);
  EXPECT_EQ(parsed.command.compression, 1);
  EXPECT_TRUE(parsed.command.read_header);
  EXPECT_EQ(parsed.command.frame_count, 3);
  EXPECT_EQ(parsed.command.palette_path, kDefaultPalettePath);
}

TEST(ParseArguments, PaletteSwitchOnlyInFirstPosition) {
  const ParsedArguments first = parse({"-pal", "my.col", "1", "2", "3", "0", "1", "o", "i", "extra"});
  ASSERT_EQ(first.request, Request::run);
  EXPECT_EQ(first.command.palette_path, "my.col");
  EXPECT_FALSE(first.command.read_header);

  // Past the first position -p is ordinary text; as the height it has no digits and reads as 0.
  const ParsedArguments later = parse({"1", "-p", "3", "0", "1", "-p", "-px"});
  ASSERT_EQ(later.request, Request::run);
  EXPECT_EQ(later.command.height, 0);
  EXPECT_EQ(later.command.output_name, "-p");
  EXPECT_EQ(later.command.input_path, "-px");
  EXPECT_EQ(later.command.palette_path, kDefaultPalettePath);
}

TEST(ParseArguments, RequestsOtherThanConversion) {
  EXPECT_EQ(parse({}).request, Request::usage);
  // Six values are one short of the seven a run takes; a palette pair in front does not make up
  // for it.
  EXPECT_EQ(parse({"1", "2", "3", "4", "5", "6"}).request, Request::usage);
  EXPECT_EQ(parse({"-p"}).request, Request::usage);
  EXPECT_EQ(parse({"-p", "pal", "1", "2", "3", "4", "5", "6"}).request, Request::usage);
  EXPECT_EQ(parse({"-h"}).request, Request::help);
  EXPECT_EQ(parse({"--help"}).request, Request::help);
  EXPECT_EQ(parse({"--version"}).request, Request::version);
}

}  // namespace
}  // namespace dorvask
