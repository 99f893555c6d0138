// The options before the seven arguments, standard input and output, and the
// legacy forms that now write what they promise: the executable run on
// fixtures, compared byte for byte.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/limits.hpp"
#include "driver/command_line.hpp"
#include "support/cli_support.hpp"

namespace dorvask::test {
namespace {

// The arguments of `convert` after `options`.
Args with_options(Args options, const Args& converted) {
  // `options` is a copy, so the caller's list stays as it was. The converted arguments go after
  // the options because the command line takes options only before its arguments; the other way
  // round, most cases here would end in the "options go before the arguments" error.
  options.insert(options.end(), converted.begin(), converted.end());
  return options;
}

RunSetup piped(Bytes bytes) {
  // Only the pipe is filled in; the other settings of the run keep their defaults. A case that
  // uses this names - or /dev/stdin in its arguments, otherwise the bytes have no reader.
  RunSetup setup;
  setup.stdin_pipe = std::move(bytes);
  return setup;
}

// Every value at most 63. Entry 1 is (0, 32, 63); every other entry i is
// (i mod 64, 3i mod 64, 63 - i mod 64).
Bytes six_bit_palette() {
  Bytes palette;
  // Entry 200, which later cases alter, comes out as (8, 24, 55): 200 mod 64, 600 mod 64 and 63 -
  // 8. Entry 255 is (63, 61, 0). Keeping each value at 63 or less matters, because one larger
  // value would turn the "auto" cases into 8-bit ones and make the "6" cases fail.
  for (int i = 0; i < 256; ++i) {
    // Entry 1 is set apart so that a single pixel of index 1 shows the bottom, the middle and the
    // top of the scale at once.
    palette.push_back(static_cast<std::uint8_t>(i == 1 ? 0 : i % 64));
    palette.push_back(static_cast<std::uint8_t>(i == 1 ? 32 : 3 * i % 64));
    palette.push_back(static_cast<std::uint8_t>(i == 1 ? 63 : 63 - i % 64));
  }
  return palette;
}

// Each value v as round(v * 255 / 63), worked out in whole numbers.
Bytes scaled(const Bytes& six_bit) {
  Bytes palette;
  // Adding 63, half of the divisor 126, before the division rounds to the nearest whole number.
  // For 32 that is (16320 + 63) / 126 = 130, for 63 it is 32193 / 126 = 255, and 0 stays 0. The
  // product is worked out as an int, so it does not wrap at 8 bits before the cast.
  for (const std::uint8_t v : six_bit) palette.push_back(static_cast<std::uint8_t>((v * 510 + 63) / 126));
  return palette;
}

Bytes with_value(Bytes palette, std::size_t at, std::uint8_t value) {
  // `at` counts bytes, not entries: three times the entry plus 0, 1 or 2 for red, green or blue.
  // It must lie below the palette's size, as nothing checks it here. The palette is a copy, so one
  // base palette can serve several cases.
  palette[at] = value;
  return palette;
}

// One error line for the option, then the usage line.
std::string option_error(const std::string& line) { return line + "\n" + kUsage; }

// The fields of a case are its name, arguments, input, exit status, standard error and output
// files, then the palette, standard output and the run's setup. The palette is given here in each
// case, since it is what changes, while the picture stays the same five pixels.
TEST(PaletteBits, ScalesDetectsAndRefuses) {
  const Bytes six = six_bit_palette();
  // These indices reach the first and last entries, the special entry 1, and entry 200, the one
  // that `with_64` changes. A palette change at an entry that no pixel uses would not show in the
  // output file.
  const Bytes indices = {0, 1, 2, 200, 255};
  const Args five = convert("5", "1", "5", "0", "1");
  const auto bits = [&](const std::string& value) { return with_options({"--palette-bits=" + value}, five); };
  const Files as_stored = {{"o00", ppm(5, 1, indices, six)}};
  // The expected colours come from `scaled`, worked out apart from the executable. The case with
  // 0, 130 and 255 spells its bytes out, so a mistake shared by `scaled` and the program would
  // still be caught there.
  const Files full_range = {{"o00", ppm(5, 1, indices, scaled(six))}};
  // Byte 601 is the green of entry 200 and goes from 24 to 64, the smallest value a 6-bit palette
  // cannot hold. One such byte is enough to make "auto" choose 8, and to make "6" fail with that
  // entry and value in its message.
  const Bytes with_64 = with_value(six, 3 * 200 + 1, 64);
  // The 776-byte palette starts with eight bytes of 0xFF: were they counted, "auto" would choose 8
  // and the colours would stay unscaled. In the last case offset 767 is 3 * 255 + 2, the final
  // byte, so a check that stops one value early would miss it.
  run_cases({
      {"8: the bytes as stored", bits("8"), indices, 0, "", as_stored, six},
      {"6: every value scaled", bits("6"), indices, 0, "", full_range, six},
      {"6 as a separate value", with_options({"--palette-bits", "6"}, five), indices, 0, "", full_range, six},
      {"6: 0, 32 and 63 become 0, 130 and 255", with_options({"--palette-bits=6"}, convert("1", "1", "1", "0", "1")),
       Bytes{1}, 0, "", {{"o00", join({{'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n'}, {0, 130, 255}})}},
       six},
      {"auto: every value at most 63 means 6", bits("auto"), indices, 0, "", full_range, six},
      {"auto: one value of 64 means 8", bits("auto"), indices, 0, "", {{"o00", ppm(5, 1, indices, with_64)}}, with_64},
      {"auto: the 8 skipped bytes of a 776-byte palette do not count", bits("auto"), indices, 0, "", full_range,
       join({Bytes(8, 0xFF), six})},
      {"6: a value above 63 names the file, the entry and the value", bits("6"), indices, 1,
       "Palette file pal.col holds 64 at entry 200, above 63 for a 6-bit palette.\n", {}, with_64},
      {"6: the first value above 63 is named", bits("6"), indices, 1,
       "Palette file pal.col holds 165 at entry 0, above 63 for a 6-bit palette.\n", {}, test_palette()},
      {"6: the last entry's blue", bits("6"), indices, 1,
       "Palette file pal.col holds 255 at entry 255, above 63 for a 6-bit palette.\n", {},
       with_value(six, 767, 255)},
  });
}

TEST(Pattern, NamesEveryFrame) {
  // Three frames of one pixel each by default, so the single index in a file tells which frame
  // went into it. `extra` lands between --pattern and the converted arguments, where options are
  // still accepted.
  const auto pattern = [](const Args& extra, const std::string& name, const std::string& frames = "3") {
    Args args = {"--pattern"};
    args.insert(args.end(), extra.begin(), extra.end());
    return with_options(args, convert("1", "1", "3", "0", frames, name));
  };
  const Bytes three = sequence(3);
  Files beyond_numbering;
  // One frame more than `kMaxNumberedFiles`, to show that this limit does not hold back a run with
  // a pattern.
  const int many = kMaxNumberedFiles + 1;
  for (int k = 0; k < many; ++k) {
    // Dropping the leading 1 of 10000 + k leaves four digits with zeros in front: k = 7 gives
    // "10007", then "n0007", the name %04d makes. This works while k is below 10000. The input has
    // three bytes, so the frames from k = 3 on hold index 0.
    beyond_numbering[std::string("n").append(std::to_string(10000 + k).substr(1))] = ppm(1, 1, {k < 3 ? three[k] : std::uint8_t{0}});
  }
  // The start number may be hexadecimal: 0x10 numbers the files from 16. With frames of -2 the run
  // skips two bytes and writes one file, numbered 0, that holds the third byte. In the IMG case
  // the header's 2 x 1 replaces the 9s of the command line; its 4 bytes are not one picture of 2 x
  // 1, hence the warning, yet they fill two frames.
  run_cases({
      {"%03d", pattern({}, "f%03d.ppm"), three, 0, "",
       {{"f000.ppm", ppm(1, 1, {1})}, {"f001.ppm", ppm(1, 1, {2})}, {"f002.ppm", ppm(1, 1, {3})}}},
      {"%d from --start-number=9", pattern({"--start-number=9"}, "g%d"), three, 0, "",
       {{"g9", ppm(1, 1, {1})}, {"g10", ppm(1, 1, {2})}, {"g11", ppm(1, 1, {3})}}},
      {"--start-number as a separate value, %09d", pattern({"--start-number", "0x10"}, "h%09d"), three, 0, "",
       {{"h000000016", ppm(1, 1, {1})}, {"h000000017", ppm(1, 1, {2})}, {"h000000018", ppm(1, 1, {3})}}},
      {"%% is a percent sign", pattern({}, "%%p%%%02d%%", "2"), three, 0, "",
       {{"%p%00%", ppm(1, 1, {1})}, {"%p%01%", ppm(1, 1, {2})}}},
      {"%d alone: no two-character rule", pattern({}, "%d", "2"), three, 0, "",
       {{"0", ppm(1, 1, {1})}, {"1", ppm(1, 1, {2})}}},
      {"frames 0: one file, numbered", pattern({}, "x%d", "0"), three, 0, "", {{"x0", ppm(1, 1, {1})}}},
      {"negative frames: one file, from the offset", pattern({}, "x%d", "-2"), three, 0, "", {{"x0", ppm(1, 1, {3})}}},
      {"more files than the numbering names", pattern({}, "n%04d", std::to_string(many)), three, 0, "",
       beyond_numbering},
      {"frames of an IMG file", with_options({"--pattern"}, convert("9", "9", "9", "1", "2", "i%d.ppm")),
       join({img_header(2, 1, 0, 4), sequence(4)}), 0, size_warning(2, 1, 4),
       {{"i0.ppm", ppm(2, 1, {1, 2})}, {"i1.ppm", ppm(2, 1, {3, 4})}}},
  });
}

TEST(Pattern, RefusedBeforeAnythingIsRead) {
  const std::string only = " may hold only %d, %0Nd (N from 1 to 9) and %%";
  // `name` serves both as the case's name and as the pattern under test, and it appears again
  // inside the expected message.
  const auto refused = [&](const std::string& name, const std::string& why) {
    // With neither palette nor input on disk, a run that opened a file before checking the pattern
    // would report that file instead, and the comparison of the error text would fail.
    return Case{name, with_options({"--pattern"}, convert("1", "1", "1", "0", "2", name)), std::nullopt, 1,
                option_error("dorvask: --pattern: the pattern " + name + why), {}, std::nullopt};
  };
  // %% is not counted as a number, so "a%%b" has none. A conversion outside the rule is refused
  // even beside a valid one: "a%x%d" gets the `only` message, not a count. The same goes for a
  // lone % at the end, for %0d, which lacks its width, and for %010d, whose width is above 9.
  run_cases({
      refused("frame.ppm", " needs exactly one %d or %0Nd, not 0"),
      refused("a%%b", " needs exactly one %d or %0Nd, not 0"),
      refused("a%d%03d", " needs exactly one %d or %0Nd, not 2"),
      refused("a%s", only),
      refused("a%5d", only),
      refused("a%010d", only),
      refused("a%0d", only),
      refused("a%x%d", only),
      refused("a%d%", only),
      refused("a%ld", only),
  });
}

TEST(Options, ErrorsNameTheOptionAndOpenNothing) {
  // No palette and no input: a run that opened either would say so.
  const Args seven = convert("1", "1", "1", "0", "1");
  // `options` goes in front of the same seven arguments each time, so the option alone causes the
  // error. Cases with other arguments, or another usage text, are written out in full below.
  const auto refused = [&](const std::string& name, const Args& options, const std::string& line) {
    return Case{name, with_options(options, seven), std::nullopt, 1, option_error(line), {}, std::nullopt};
  };
  // The end of the message comes from INT32_MAX, and the case with 2147483648 is exactly one above
  // it.
  const std::string start_range = " is not a number from 0 to " + std::to_string(INT32_MAX);
  // An option that needs a value takes the next word whatever it looks like: a bare --palette-bits
  // before the seven arguments takes their "-p", and the message quotes '-p' as the bad value.
  // With no word left it is "needs a value" instead, followed by the usage of all forms, since no
  // argument tells which one was meant.
  run_cases({
      refused("unknown", {"--colour=3"}, "dorvask: --colour: unknown option"),
      refused("unknown, in another case: the nearest named", {"--Pattern"},
              "dorvask: --Pattern: unknown option; did you mean --pattern?"),
      refused("unknown after a known one", {"--pattern", "--frame-names"}, "dorvask: --frame-names: unknown option"),
      // Two words point to the form INPUT OUTPUT, none to no form.
      {"unknown before too few arguments", {"--colour", "1", "2"}, std::nullopt, 1,
       "dorvask: --colour: unknown option\nusage: dorvask [options] input output\n" + kUsageHint, {}, std::nullopt},
      {"missing value at the end", {"--palette-bits"}, std::nullopt, 1,
       "dorvask: --palette-bits: needs a value\n" + kEveryUsage, {}, std::nullopt},
      {"missing value of --start-number", {"--pattern", "--start-number"}, std::nullopt, 1,
       "dorvask: --start-number: needs a value\n" + kEveryUsage, {}, std::nullopt},
      refused("the next argument is the value", {"--palette-bits"},
              "dorvask: --palette-bits: '-p' is not 8, 6 or auto"),
      refused("a value for a switch", {"--pattern=yes"}, "dorvask: --pattern: takes no value"),
      refused("palette bits 7", {"--palette-bits=7"}, "dorvask: --palette-bits: '7' is not 8, 6 or auto"),
      refused("palette bits empty", {"--palette-bits="}, "dorvask: --palette-bits: '' is not 8, 6 or auto"),
      refused("palette bits 06", {"--palette-bits=06"}, "dorvask: --palette-bits: '06' is not 8, 6 or auto"),
      refused("palette bits AUTO", {"--palette-bits=AUTO"}, "dorvask: --palette-bits: 'AUTO' is not 8, 6 or auto"),
      refused("start number -1", {"--pattern", "--start-number=-1"}, "dorvask: --start-number: '-1'" + start_range),
      refused("start number with trailing text", {"--pattern", "--start-number=12abc"},
              "dorvask: --start-number: '12abc'" + start_range),
      refused("start number with leading space", {"--pattern", "--start-number= 5"},
              "dorvask: --start-number: ' 5'" + start_range),
      refused("start number beyond 32 bits", {"--pattern", "--start-number=2147483648"},
              "dorvask: --start-number: '2147483648'" + start_range),
      refused("format gif", {"--format=gif"}, "dorvask: --format: 'gif' is not ppm, png or apng"),
      refused("--start-number without --pattern", {"--start-number=3"}, "dorvask: --start-number: goes with --pattern"),
      refused("--transparent with PPM", {"--transparent=0"},
              "dorvask: --transparent: goes with --format=png (PPM has no transparency)"),
      refused("--png-level with PPM", {"--format=ppm", "--png-level=3"},
              "dorvask: --png-level: goes with --format=png"),
      {"--pattern and standard output", with_options({"--pattern"}, convert("1", "1", "1", "0", "1", "-")),
       std::nullopt, 1, option_error("dorvask: --pattern: does not combine with the output -, standard output"), {},
       std::nullopt},
      {"PNG frames on standard output", with_options({"--format=png"}, convert("1", "1", "2", "0", "2", "-")),
       std::nullopt, 1,
       option_error("dorvask: --format=png: standard output holds one PNG frame, not 2; use --pattern to write each "
                    "frame to its own file"),
       {}, std::nullopt},
  });
}

// An option given twice with different values names both, in every form,
// and nothing is opened; the same value twice is taken.
TEST(Options, GivenTwiceWithDifferentValuesNamesBoth) {
  // The usage text after an error is that of the form the command line was taken for, so each form
  // needs its own expected ending.
  const std::string files_usage = "usage: dorvask [options] input output\n" + kUsageHint;
  const std::string encode_usage =
      "usage: dorvask --encode=CODE [options] -p palette output.img input...\n" + kUsageHint;
  // Both values are shown joined with =, also when one was given as a separate word: "--format
  // png" is reported as --format=png. Callers pass them in the order of the command line.
  const auto twice = [](const std::string& first, const std::string& second) {
    return "dorvask: " + first + " and " + second + ": the same option twice, with different values; give one of them\n";
  };
  const Bytes two = sequence(2);
  // A bare --raw and --raw=2x1 count as different values, while a repeated flag or a repeated
  // equal value is no conflict. The refused cases have a usable input, so the empty list of files
  // shows that the conflict stopped the run before any output.
  run_cases({
      {"the seven-argument form: --format", with_options({"--format=png", "--format=ppm"}, convert("2", "1", "2", "0", "1", "o3.png")),
       two, 1, twice("--format=png", "--format=ppm") + kUsage, {}},
      {"a separate value is shown as given with =", {"--format", "png", "-p", "pal.col", "--format=ppm", "in", "o.png"},
       two, 1, twice("--format=png", "--format=ppm") + files_usage, {}},
      {"--scale", {"--scale=2", "--scale=3", "-p", "pal.col", "in", "o.ppm"}, two, 1,
       twice("--scale=2", "--scale=3") + files_usage, {}},
      {"--raw alone, then with a value", {"--raw", "--raw=2x1", "-p", "pal.col", "in", "o.ppm"}, two, 1,
       twice("--raw", "--raw=2x1") + files_usage, {}},
      {"--encode", {"--encode=0", "--encode=auto", "-p", "pal.col", "out.img", "in"}, two, 1,
       twice("--encode=0", "--encode=auto") + encode_usage, {}},
      {"--like", {"--encode=0", "--like=a.img", "--like=b.img", "-p", "pal.col", "out.img", "in"}, two, 1,
       twice("--like=a.img", "--like=b.img") + encode_usage, {}},
      {"the same value twice is taken", with_options({"--format=ppm", "--format=ppm"}, convert("2", "1", "2", "0", "1")),
       two, 0, "", {{"o00", ppm(2, 1, two)}}},
      {"a flag twice is taken", with_options({"--pattern", "--pattern"}, convert("2", "1", "2", "0", "1", "o%d")), two,
       0, "", {{"o0", ppm(2, 1, two)}}},
  });
}

TEST(Options, InspectionAndWriteBackRefuseWhatTheyWouldIgnore) {
  const std::string info = "usage: dorvask --info [--json] [options] file-or-folder...\n" + kUsageHint;
  const std::string encode = "usage: dorvask --encode=CODE [options] -p palette output.img input...\n" + kUsageHint;
  // The input exists but is empty. The expected error is about the option alone, so a complaint
  // about the file's contents would show that the run had gone on to read it.
  run_cases({
      {"--info with --palette-bits", {"--info", "--palette-bits=6", "in"}, Bytes{}, 1,
       "dorvask: --palette-bits: goes with conversions, not --info\n" + info, {}},
      {"--info with --max-pixels", {"--info", "--max-pixels=5", "in"}, Bytes{}, 1,
       "dorvask: --max-pixels: goes with conversions, not --info\n" + info, {}},
      {"--encode with --max-pixels", {"--encode=auto", "--max-pixels=5", "-p", "pal.col", "out.img", "in"}, Bytes{},
       1, "dorvask: --max-pixels: goes with conversions, not --encode\n" + encode, {}},
  });
}

TEST(Options, OfTwoConflictsTheSameOneIsReported) {
  // Each command line breaks two rules; the one reported is the one it has
  // always been, across the turns in which the option table's mode rules are
  // checked among the rules written out.
  const std::string files = "usage: dorvask [options] input output\n" + kUsageHint;
  const std::string batch = "usage: dorvask --batch [options] [-p palette] file-or-folder...\n" + kUsageHint;
  const std::string info = "usage: dorvask --info [--json] [options] file-or-folder...\n" + kUsageHint;
  const std::string encode = "usage: dorvask --encode=CODE [options] -p palette output.img input...\n" + kUsageHint;
  const Args seven = convert("1", "1", "1", "0", "1");
  // Unlike the helpers of the tests above, this one takes the whole command line and the usage
  // text, because the cases go through several forms. `line` comes without the program's name and
  // the newline, which are added here.
  const auto refused = [](const std::string& name, const Args& args, const std::string& line,
                          const std::string& usage) {
    return Case{name, args, std::nullopt, 1, "dorvask: " + line + "\n" + usage, {}, std::nullopt};
  };
  // The order of the words does not decide which mistake is reported. With "--recursive --gap=1"
  // it is --gap, though it comes second, because the sheet rules are checked before the batch
  // options; with "--force --nearest" it is --nearest, by the order of the table. Moving a check
  // in the driver can change these messages even if each rule stays the same.
  run_cases({
      refused("inspection, before what shapes pictures", {"--info", "--sheet", "--max-pixels=5", "in"},
              "--max-pixels: goes with conversions, not --info", info),
      refused("what shapes pictures, before a format rule", {"--info", "--delay=1", "--scale=2", "in"},
              "--scale: goes with conversions, not --info", info),
      refused("a sheet rule, before the batch options", with_options({"--recursive", "--gap=1"}, seven),
              "--gap: goes with --sheet", kUsage),
      refused("--frames, before the batch options", with_options({"--recursive", "--frames=2"}, seven),
              "--frames: goes with --batch, --info or the form INPUT OUTPUT", kUsage),
      refused("the batch options, before --json", {"--json", "--recursive", "-p", "pal.col", "in", "out.png"},
              "--recursive: goes with --batch or --info", files),
      refused("--json, before --gallery", {"--batch", "--json", "--gallery", "-p", "pal.col", "in"},
              "--json: goes with --info", batch),
      refused("--gallery, before the write-back options", {"--batch", "--nearest", "--gallery", "-p", "pal.col", "in"},
              "--gallery: goes with --out-dir, at whose top it writes index.html", batch),
      refused("--quiet, before the write-back options",
              {"--batch", "--quiet", "--verbose", "--force", "-p", "pal.col", "in"},
              "--verbose: does not combine with --quiet", batch),
      refused("the batch options, before --format with --encode",
              {"--encode=0", "--format=png", "--recursive", "-p", "pal.col", "out.img", "in"},
              "--recursive: goes with --batch or --info", encode),
      refused("the table's order in a turn", with_options({"--force", "--nearest"}, seven),
              "--nearest: goes with --encode", kUsage),
  });
}

TEST(Options, DoubleDashEndsThem) {
  const Bytes six = six_bit_palette();
  const Bytes two = {1, 2};
  // In the third case the word after the palette would be an option if it were not for the "--".
  // As the width it has no digits and reads as 0, so the file holds a 0 x 1 picture without
  // pixels, and the 6-bit scaling is not applied.
  run_cases({
      {"then the legacy arguments", with_options({"--"}, convert("2", "1", "2", "0", "1")), two, 0, "",
       {{"o00", ppm(2, 1, two)}}},
      {"after an option", with_options({"--palette-bits=6", "--"}, convert("2", "1", "2", "0", "1")), two, 0, "",
       {{"o00", ppm(2, 1, two, scaled(six))}}, six},
      {"an option after it is an argument: the width, read as 0",
       {"--", "-p", "pal.col", "--palette-bits=6", "1", "2", "0", "1", "o00", "in"}, two, 0, "",
       {{"o00", ppm(0, 1, {})}}, six},
  });
}

TEST(Options, NoneIsTheLegacyCall) {
  // Only arguments that start with "--" are options; one dash is a legacy
  // argument, and so are "--" and "-" among the arguments and whatever
  // follows the seventh.
  const Bytes two = {1, 2};
  // A word that is no number reads as 0, so "-h" or "-p" as the width gives a picture of 0 x 1. In
  // the case with "--" the word stands in the output's place and becomes the name of the file
  // written.
  run_cases({
      {"-h among seven arguments is the width", {"-p", "pal.col", "-h", "1", "2", "0", "1", "o00", "in"}, two, 0, "",
       {{"o00", ppm(0, 1, {})}}},
      {"words after the seventh are ignored", {"-p", "pal.col", "2", "1", "2", "0", "1", "o00", "in", "x", "-", "-q"},
       two, 0, "", {{"o00", ppm(2, 1, two)}}},
      {"-- among the arguments is one", {"-p", "pal.col", "2", "1", "2", "0", "1", "--", "in", "--"}, two, 0, "",
       {{"--", ppm(2, 1, two)}}},
      {"-p past the first place is an argument", {"-p", "pal.col", "-p", "1", "2", "0", "1", "o00", "in"}, two, 0,
       "", {{"o00", ppm(0, 1, {})}}},
  });
}

TEST(Options, AfterThePaletteSwitchToo) {
  const Bytes six = six_bit_palette();
  const Bytes two = {1, 2};
  // The place right after the palette's name still takes options, and the first word that is not
  // one ends them. A "--" there has the same effect as at the front: the --palette-bits=6 that
  // follows it becomes the width, read as 0.
  run_cases({
      {"an option after -p palette", {"-p", "pal.col", "--palette-bits=6", "2", "1", "2", "0", "1", "o00", "in"},
       two, 0, "", {{"o00", ppm(2, 1, two, scaled(six))}}, six},
      {"options on both sides, a value as the next word",
       {"--pattern", "-p", "pal.col", "--palette-bits", "6", "2", "1", "2", "0", "1", "f%d", "in"}, two, 0, "",
       {{"f0", ppm(2, 1, two, scaled(six))}}, six},
      {"a mistake there is named as before", {"-p", "pal.col", "--x", "1", "2", "0", "1", "o00", "in"}, two, 1,
       option_error("dorvask: --x: unknown option"), {}},
      {"-- after -p ends them", {"-p", "pal.col", "--", "--palette-bits=6", "1", "2", "0", "1", "o00", "in"}, two, 0,
       "", {{"o00", ppm(0, 1, {})}}},
  });

  // The same PNG file as with the options first.
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("face.img", join({img_header(2, 2, 0, 4), sequence(4)}));
  // Width, height and size are 0 here because the IMG header supplies them. The two runs differ in
  // the place of --format=png and in the name of the output.
  const RunResult first = dir.run({"--format=png", "-p", "pal.col", "0", "0", "0", "1", "1", "first.png", "face.img"});
  const RunResult after = dir.run({"-p", "pal.col", "--format=png", "0", "0", "0", "1", "1", "a.png", "face.img"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(after.status, 0);
  EXPECT_EQ(after.err, first.err);
  const Files files = dir.outputs();
  // Both names are asserted before at() looks them up, since at() throws on a missing key and
  // would hide which file was not written.
  ASSERT_EQ(files.count("a.png"), 1u);
  ASSERT_EQ(files.count("first.png"), 1u);
  // Comparing inside EXPECT_TRUE keeps the bytes of two PNG files out of the failure message.
  EXPECT_TRUE(files.at("a.png") == files.at("first.png"));
  // Exactly two outputs: neither run left a further file behind, and the palette and input written
  // above are not counted.
  EXPECT_EQ(files.size(), 2u);
}

TEST(Options, NeverMisreadAmongTheArguments) {
  // Neither palette nor input exists: a run that opened either would say so.
  const std::string info = "usage: dorvask --info [--json] [options] file-or-folder...\n" + kUsageHint;
  const std::string batch = "usage: dorvask --batch [options] [-p palette] file-or-folder...\n" + kUsageHint;
  const std::string encode = "usage: dorvask --encode=CODE [options] -p palette output.img input...\n" + kUsageHint;
  // The error names the misplaced word as it was given, value included, unlike the unknown-option
  // message, which drops what follows the =.
  const std::string misplaced = ": options go before the arguments\n";
  const auto refused = [](const std::string& name, const Args& args, const std::string& err) {
    return Case{name, args, std::nullopt, 1, err, {}, std::nullopt};
  };
  // The check also covers words that no option table holds, such as --x, so a typing mistake late
  // in the line is not taken for a number or a file name. An option whose value is a name refuses
  // a next word that starts with a dash: otherwise "--out-dir -p pal.col" would take -p as the
  // folder and lose the palette. The form with = is the way to give such a name.
  run_cases({
      refused("after the seven arguments", {"-p", "pal.col", "0", "0", "0", "1", "1", "c.png", "in", "--format=png"},
              "dorvask: --format=png" + misplaced + kUsage),
      refused("among them", {"-p", "pal.col", "1", "1", "--pattern", "1", "0", "1", "o%d", "in"},
              "dorvask: --pattern" + misplaced + kUsage),
      refused("before too few of them", {"-p", "pal.col", "1", "--pattern"}, "dorvask: --pattern" + misplaced + kUsage),
      refused("one no table holds", {"-p", "pal.col", "1", "1", "1", "0", "1", "o00", "in", "--x"},
              "dorvask: --x" + misplaced + kUsage),
      refused("--help among them", {"-p", "pal.col", "1", "1", "1", "0", "1", "o00", "--help"},
              "dorvask: --help" + misplaced + kUsage),
      refused("the first of several is named", {"-p", "pal.col", "1", "--b", "1", "0", "1", "o00", "--c"},
              "dorvask: --b" + misplaced + kUsage),
      refused("in place of the palette", {"-p", "--format=png", "pal.col", "0", "0", "0", "1", "1", "a.png", "in"},
              "dorvask: --format=png" + misplaced + kUsage),
      refused("... also when -- follows it", {"-p", "--x", "--", "1", "1", "1", "0", "1", "o00", "in"},
              "dorvask: --x" + misplaced + kUsage),
      refused("after a file to inspect", {"--info", "in", "--json"}, "dorvask: --json" + misplaced + info),
      refused("after a folder to convert", {"--batch", "-p", "pal.col", "in", "--recursive"},
              "dorvask: --recursive" + misplaced + batch),
      refused("after the pictures to write back", {"--encode=auto", "-p", "pal.col", "out.img", "in", "--nearest"},
              "dorvask: --nearest" + misplaced + encode),
      refused("--out-dir takes no option for its folder", {"--batch", "--out-dir", "-p", "pal.col", "in"},
              "dorvask: --out-dir: '-p' looks like an option, not a name; --out-dir=-p gives a name that starts with "
              "-\n" +
                  batch),
      refused("nor -", {"--batch", "--out-dir", "-", "-p", "pal.col", "in"},
              "dorvask: --out-dir: '-' looks like an option, not a name; --out-dir=- gives a name that starts with "
              "-\n" +
                  batch),
      refused("--palette takes no option for its file", {"--palette", "--x", "in", "out.ppm"},
              "dorvask: --palette: '--x' looks like an option, not a name; --palette=--x gives a name that starts "
              "with -\nusage: dorvask [options] input output\n" +
                  kUsageHint),
      refused("nor --like for its original", {"--encode=auto", "--like", "-p", "pal.col", "out.img", "in"},
              "dorvask: --like: '-p' looks like an option, not a name; --like=-p gives a name that starts with -\n" +
                  encode),
  });
  // After "--" before the arguments, such a word is one (the width here).
  run_cases({
      {"-- lets an argument start with --", {"--", "-p", "pal.col", "--2", "1", "2", "0", "1", "o00", "in"}, Bytes{1, 2},
       0, "", {{"o00", ppm(0, 1, {})}}},
      {"--out-dir=-p names a folder -p", {"--batch", "--out-dir=-p", "-p", "pal.col", "in"},
       join({img_header(1, 1, 0, 1), {5}}), 0, "", {{"-p/in.ppm", ppm(1, 1, {5})}}},
  });
  // After "=", a palette's name may start with "--".
  TempDir dir;
  // The palette file really is called --x. If the option did not take the text after = as a name,
  // the run would fail for want of a palette.
  dir.write("--x", test_palette());
  dir.write("in", join({img_header(1, 1, 0, 1), {5}}));
  const RunResult joined = dir.run({"--palette=--x", "in", "o.ppm"});
  EXPECT_EQ(joined.status, 0) << joined.err;
  // The parentheses around the expected files are needed: the preprocessor would otherwise split
  // the macro's arguments at the commas inside the braces.
  EXPECT_EQ(dir.outputs(), (Files{{"o.ppm", ppm(1, 1, {5})}}));
}

TEST(Options, HelpListsEveryOption) {
  TempDir dir;
  const RunResult help = dir.run({"--help"});
  ASSERT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(dir.run({"-h"}).out, help.out);
  // Each option opens a line of its own, followed by its value (in
  // brackets where it may be left out) or its text.
  std::vector<std::string> starts;
  // The help text is cut into lines without their indentation, so an option counts as listed only
  // where it opens a line, not where another option's text mentions it.
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find_first_not_of(' ');
    // Blank lines are left out. The space added at the end gives an option that stands alone on
    // its line one of the characters that may follow a name.
    if (first != std::string::npos) starts.push_back(line.substr(first) + " ");
  }
  // The names come from the driver, not from a list kept here, so an option added there without a
  // line in the help makes this test fail.
  const std::vector<std::string_view> names = option_names();
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(names.empty());
  for (const std::string_view name : names) {
    const bool listed = std::any_of(starts.begin(), starts.end(), [&](const std::string& start) {
      const char after = start[name.size()];
      // The character after the name keeps a longer option from standing in for a shorter one: the
      // line of --palette-bits starts with --palette, but a dash follows, so it does not count as
      // the line of --palette.
      return start.starts_with(name) && (after == '=' || after == '[' || after == ' ');
    });
    EXPECT_TRUE(listed) << name << " is not listed in the help";
  }
}

// What netpbm's pamfile says of a stream of images; empty when the tool is
// not installed.
std::string pamfile_lines(TempDir& dir, const std::string& stream) {
#ifdef _WIN32
  // netpbm here is Linux's, which a Windows test cannot run.
  static_cast<void>(dir);
  // The casts mark both parameters as used, so that this branch compiles without warnings about
  // them.
  static_cast<void>(stream);
  return {};
#else
  // `command -v` finds the tool without running it. The empty result is what the caller takes as
  // the sign to skip.
  if (std::system("command -v pamfile >/dev/null 2>&1") != 0) return {};
  dir.write("stream.ppm", Bytes(stream.begin(), stream.end()));
  // Standard error is joined to the output, so that when pamfile rejects the stream its reason
  // appears in the returned text.
  std::FILE* pipe = ::popen(("pamfile -allimages < '" + dir.at("stream.ppm") + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, got);
  const int status = ::pclose(pipe);
  // The exit code means something only if the process ended by itself, hence WIFEXITED first. A
  // failure returns text that is never empty, so the caller compares it and fails instead of
  // skipping as if the tool were not installed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "pamfile failed: " + text;
#endif
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(StandardOutput, FramesFollowEachOtherAsOneStream) {
  const int many = kMaxNumberedFiles + 1;
  std::string many_frames;
  // The case that uses this gives an empty input, so each expected frame is one pixel of index 0.
  for (int k = 0; k < many; ++k) many_frames += text_of(ppm(1, 1, {0}));
  // Where a warning is due, standard output must still hold nothing but the image: three bytes for
  // a 2 x 2 picture give the indices 1, 2, 3 and 0, and the size warning goes to the other stream.
  // An unsupported code leaves standard output empty, without even a first header.
  run_cases({
      {"three frames", convert("2", "1", "6", "0", "3", "-"), sequence(6), 0, "", {}, test_palette(),
       text_of(join({ppm(2, 1, {1, 2}), ppm(2, 1, {3, 4}), ppm(2, 1, {5, 6})}))},
      {"frames 0: one image", convert("2", "1", "6", "0", "0", "-"), sequence(6), 0, "", {}, test_palette(),
       text_of(ppm(2, 1, {1, 2}))},
      {"an IMG file; its warning goes to standard error", convert("9", "9", "9", "1", "1", "-"),
       join({img_header(2, 2, 0, 3), sequence(3)}), 0, size_warning(2, 2, 3), {}, test_palette(),
       text_of(ppm(2, 2, {1, 2, 3, 0}))},
      {"more frames than a name could number", convert("1", "1", "0", "0", std::to_string(many), "-"), Bytes{}, 0, "",
       {}, test_palette(), many_frames},
      {"an error writes nothing", convert("2", "1", "6", "0x1234", "3", "-"), sequence(6), 1,
       "Unsupported compression format 0x1234.\n", {}},
  });

  // netpbm reads the stream back as three images of 2 x 1.
  TempDir dir;
  // This stream is built here, not captured from a run. It holds the same bytes that the "three
  // frames" case demands of the executable, so the two checks together cover the program's own
  // output.
  const std::string stream = text_of(join({ppm(2, 1, {1, 2}), ppm(2, 1, {3, 4}), ppm(2, 1, {5, 6})}));
  const std::string listed = pamfile_lines(dir, stream);
  // The skip comes after `run_cases`, so the comparisons above are made even where the tool is
  // absent.
  if (listed.empty()) GTEST_SKIP() << "netpbm's pamfile is not installed";
  EXPECT_EQ(listed,
            "stdin:\tImage 0:\tPPM raw, 2 by 1  maxval 255\n"
            "stdin:\tImage 1:\tPPM raw, 2 by 1  maxval 255\n"
            "stdin:\tImage 2:\tPPM raw, 2 by 1  maxval 255\n");
}

TEST(StandardOutput, RefusesATerminal) {
  // The function returns the reason why no pseudo-terminal can be had, or nothing if one can, and
  // that reason becomes the skip message.
  if (const std::optional<std::string> why = pseudo_terminal_missing()) GTEST_SKIP() << *why;
  RunSetup terminal;
  terminal.stdout_terminal = true;
  // The first case has neither palette nor input, so the refusal must come before either is
  // opened. The second keeps the terminal but names an output file and must succeed: what matters
  // is the output asked for, not the terminal itself.
  run_cases({
      {"nothing opened, nothing written", convert("1", "1", "1", "0", "1", "-"), std::nullopt, 1,
       "dorvask: standard output is a terminal; redirect it to a file or a pipe.\n", {}, std::nullopt, "", terminal},
      {"a file output is not affected", convert("1", "1", "1", "0", "1"), sequence(1), 0, "",
       {{"o00", ppm(1, 1, {1})}}, test_palette(), "", terminal},
  });
}

TEST(StandardInput, ReadFromAPipe) {
  const Args raw = {"-p", "pal.col", "2", "1", "2", "0", "1", "o00", "-"};
  // A negative frame argument is an offset into the input: "-3" on the bytes 1 to 6 skips three
  // and fills the 2 x 1 picture with 4 and 5. A pipe cannot seek, so the skipped bytes have to be
  // read and dropped.
  const auto at = [](const std::string& frames, const std::string& input = "-") {
    return Args{"-p", "pal.col", "2", "1", "2", "0", frames, "o00", input};
  };
  // The filler is 0xAA and the wanted bytes are 7 and 8, so a skip that stops short after a
  // partial read shows up as wrong pixels.
  const Bytes far = join({Bytes(100000, 0xAA), {7, 8}});
  // 200000 bytes are exactly the 500 x 400 pixels of its case, so a block cut off after one read
  // would leave visible gaps.
  const Bytes large = sequence(200000);
  // Running out of input means different things in the two modes. Raw pixels that are missing
  // become index 0 and the run succeeds, even when the offset lies past the end, but a header that
  // is missing or one byte short is an error with status 1.
  run_cases({
      {"a raw block", raw, std::nullopt, 0, "", {{"o00", ppm(2, 1, {1, 2})}}, test_palette(), "", piped(sequence(4))},
      {"negative frames skip by reading", at("-3"), std::nullopt, 0, "", {{"o00", ppm(2, 1, {4, 5})}}, test_palette(),
       "", piped(sequence(6))},
      {"a skip longer than one read", at("-100000"), std::nullopt, 0, "", {{"o00", ppm(2, 1, {7, 8})}},
       test_palette(), "", piped(far)},
      {"a stream that ends before the offset: index 0", at("-30"), std::nullopt, 0, "",
       {{"o00", ppm(2, 1, {0, 0})}}, test_palette(), "", piped(sequence(4))},
#ifndef _WIN32
      {"/dev/stdin as a pipe skips by reading too", at("-3", "/dev/stdin"), std::nullopt, 0, "",
       {{"o00", ppm(2, 1, {4, 5})}}, test_palette(), "", piped(sequence(6))},
#endif
      {"a block larger than the first read",
       {"-p", "pal.col", "500", "400", "200000", "0", "1", "o00", "-"}, std::nullopt, 0, "",
       {{"o00", ppm(500, 400, large)}}, test_palette(), "", piped(large)},
      {"an IMG header after skipped bytes", {"-p", "pal.col", "9", "9", "9", "1", "-5", "o00", "-"}, std::nullopt, 0,
       "", {{"o00", ppm(2, 1, {1, 2})}}, test_palette(), "",
       piped(join({Bytes(5, 9), img_header(2, 1, 0, 2), {1, 2}}))},
      {"a stream that ends inside the header", {"-p", "pal.col", "9", "9", "9", "1", "1", "o00", "-"}, std::nullopt,
       1, "dorvask: Unexpected end of file\nUnable to read the image header.\n", {}, test_palette(), "",
       piped(Bytes(kImgHeaderSize - 1, 1))},
      {"a stream that ends before the header's offset", {"-p", "pal.col", "9", "9", "9", "1", "-20", "o00", "-"},
       std::nullopt, 1, "dorvask: Unexpected end of file\nUnable to read the image header.\n", {}, test_palette(), "",
       piped(join({img_header(2, 1, 0, 2), {1, 2}}))},
      {"from a pipe to standard output", {"-p", "pal.col", "2", "1", "2", "0", "-1", "-", "-"}, std::nullopt, 0, "",
       {}, test_palette(), text_of(ppm(2, 1, {2, 3})), piped(sequence(4))},
  });
}

TEST(StandardInput, PaletteFromAPipeIsJudgedByItsBytes) {
  DORVASK_POSIX_ONLY("/dev/stdin");
  const Bytes pal = test_palette();
  const Args args = {"-p", "/dev/stdin", "3", "1", "3", "0", "1", "o00", "in"};
  // Index 255 uses the last palette entry, so a palette read with a wrong offset or cut short
  // changes the picture.
  const Bytes input = {0, 1, 255};
  const Files converted = {{"o00", ppm(3, 1, input)}};
  const std::string wrong = "Palette file /dev/stdin is not 768 or 776 bytes.\n";
  const auto fed = [&](const std::string& name, const Bytes& bytes, int status, const std::string& err,
                       const Files& files) {
    // The pipe carries the palette here, so there is no pal.col, and the picture comes from the
    // file "in".
    return Case{name, args, input, status, err, files, std::nullopt, "", piped(bytes)};
  };
  // A pipe has no size to ask for beforehand, so the length must come from reading it. The sizes
  // lie one byte to either side of 768 and 776, and the long stream must get the same refusal as
  // 769 bytes. The skipped bytes are 0xEE, which would shift the colours if they were kept.
  run_cases({
      fed("768 bytes", pal, 0, "", converted),
      fed("776 bytes: the first 8 skipped", join({Bytes(8, 0xEE), pal}), 0, "", converted),
      fed("767 bytes", Bytes(pal.begin(), pal.end() - 1), 1, wrong, {}),
      fed("769 bytes", join({pal, {0}}), 1, wrong, {}),
      fed("775 bytes", join({Bytes(7, 0xEE), pal}), 1, wrong, {}),
      fed("777 bytes", join({Bytes(9, 0xEE), pal}), 1, wrong, {}),
      fed("nothing", Bytes{}, 1, wrong, {}),
      fed("far more", Bytes(100000, 1), 1, wrong, {}),
  });
}

TEST(Mends, CodeZeroFramesHoldWidthTimesHeightPixels) {
  // The example session's short.img: a 4 x 2 header with 6 bytes of pixels.
  const Bytes short_img = join({{'D', 'E', 'M', 'O', 4, 0, 2, 0, 0, 0, 6, 0}, {0, 32, 64, 96, 128, 160}});
  // A 4 x 2 picture needs 8 pixels; the header promises 6, so the last two are index 0. The raw
  // run uses 4 of its 7 bytes and says nothing of the rest. 2 x 2 x 536870912 makes 2147483648
  // pixels, refused before any frame is written. A size of -1 is reported as 4294967295, and ahead
  // of the picture's size, which is too large as well.
  run_cases({
      {"a header size short of 4 x 2", convert("0", "0", "0", "1", "1", "short.ppm"), short_img, 0,
       size_warning(4, 2, 6), {{"short.ppm", ppm(4, 2, {0, 32, 64, 96, 128, 160, 0, 0})}}},
      {"a raw size past 2 frames of 2 x 1", convert("2", "1", "7", "0", "2"), sequence(7), 0, "",
       {{"o00", ppm(2, 1, {1, 2})}, {"o01", ppm(2, 1, {3, 4})}}},
      {"too large, after the block is read", convert("65535", "65535", "16", "0", "1"), sequence(16), 1,
       "Image too large: 65535 x 65535 x 1.\n", {}},
      {"too large by its frames", convert("2", "2", "0", "0", "536870912"), Bytes{}, 1,
       "Image too large: 2 x 2 x 536870912.\n", {}},
      {"a size too large is found first", convert("65535", "65535", "-1", "0", "1"), sequence(16), 1,
       "Data size 4294967295 is too large.\n", {}},
  });
}

TEST(Mends, MemoryFollowsWhatTheInputDelivers) {
  // Storing the whole size would take 2 GiB; a run of the sanitized build
  // needs about a tenth of the bound.
  constexpr long kBoundKib = 128 * 1024;
  // The size claimed on the command line is huge while the input has 20 bytes, so a buffer sized
  // by the claim shows in the peak memory.
  const std::string largest = std::to_string(kMaxAddressable);
  const Bytes twenty = sequence(20);
  // A 5 x 5 picture needs 25 pixels and the input has 20; `padded` supplies the five that are
  // missing.
  const Files converted = {{"o00", ppm(5, 5, padded(twenty, 25))}};
  const std::vector<Case> cases = {
      {"plain indices", convert("5", "5", largest, "0", "1"), twenty, 0, "", converted},
      {"stored code 0x800", convert("5", "5", largest, "0x800", "1"), twenty, 0, "", converted},
      {"from a pipe", {"-p", "pal.col", "5", "5", largest, "0", "1", "o00", "-"}, std::nullopt, 0, "", converted,
       test_palette(), "", piped(twenty)},
  };
  // The steps are spelled out instead of using `run_cases`, because the peak memory of the run is
  // needed afterwards.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The palette is read without a test, so each case in this list must have one. The input is
    // tested, because the pipe case has none.
    dir.write("pal.col", *c.palette);
    if (c.input) dir.write("in", *c.input);
    const RunResult result = dir.run(c.args, c.setup);
    expect_result(dir, result, c.status, c.err, c.files);
    // The bound is 131072 KiB, a sixteenth of the 2 GiB that the claimed size would take. The
    // result has been checked just before, so a run that failed early does not pass merely for
    // using little memory.
    EXPECT_LT(result.peak_kib, kBoundKib);
  }
}

}  // namespace
}  // namespace dorvask::test
