// The messages as the list makes them: the builders take exactly the values
// a row names, and the texts come out as one printf call over the row's
// text would print them.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <type_traits>

#include "core/messages.hpp"

namespace dorvask {
namespace {

// A call with a value missing, one too many, or a value of the wrong type
// does not compile; a row with a system-error line takes the errno first.
static_assert(std::is_invocable_r_v<Error, decltype(message::input_open), int, std::string>);
static_assert(!std::is_invocable_v<decltype(message::input_open), std::string>);
static_assert(std::is_invocable_r_v<Error, decltype(message::picture_maxval), std::string, int>);
static_assert(!std::is_invocable_v<decltype(message::picture_maxval), std::string>);
static_assert(!std::is_invocable_v<decltype(message::picture_maxval), std::string, int, int>);
static_assert(!std::is_invocable_v<decltype(message::picture_maxval), std::string, std::string>);
static_assert(!std::is_invocable_v<decltype(message::option_unknown), int>);
static_assert(!std::is_invocable_v<decltype(message::out_of_memory), int>);
static_assert(message::make<ErrorCode::like_size_mismatch> == message::like_size_mismatch);

TEST(Messages, TextsAreWhatPrintfMakesOfThem) {
  const struct {
    Error error;
    const char* text;
    const char* line;  // about the file "f"
  } cases[] = {
      // %u of a negative value wraps, %d keeps the low 32 bits, as the casts
      // of the values to the conversions' types always did.
      {message::image_too_large(-1, 70000, 3), "Image too large: 4294967295 x 70000 x 3.\n",
       "dorvask: f: Image too large: 4294967295 x 70000 x 3.\n"},
      {message::stream_one_frame((std::int64_t{1} << 32) + 5),
       "Standard output holds one PNG frame, not 5; an output file name numbers each frame's file.\n", nullptr},
      // %#x writes 0 bare; "0x%x" keeps its 0x.
      {message::unsupported_code(0), "Unsupported compression format 0.\n", nullptr},
      {message::info_line("a%s.img", 1, 2, 0, "stored", 12, 5000000000),
       "a%s.img: 1 x 2, code 0x0 (stored), data size 12 in the header, 5000000000 in the file\n", nullptr},
      // A value's own % signs are printed as they are.
      {message::option_bad_value("--pattern", "may hold %d and %%"), "dorvask: --pattern: may hold %d and %%\n",
       "dorvask: f: --pattern: may hold %d and %%\n"},
      {message::batch_progress(1, 2, 3), "1 of 2 files, 3 per second", nullptr},
      // The system-error line: before the text, or its reason after it.
      {message::header_read(kEndOfInput), "dorvask: Unexpected end of file\nUnable to read the image header.\n",
       "dorvask: f: Unable to read the image header: Unexpected end of file\n"},
      {message::palette_status(ENOENT), "fennalux: No such file or directory\n",
       "dorvask: f: No such file or directory\n"},
      {message::size_warning(4, 3, 13),
       "IMG file size isn't a multiple of the image height and width.\n(4, 3) != 13.\n",
       "dorvask: f: IMG file size isn't a multiple of the image height and width. (4, 3) != 13.\n"},
      {message::output_is_input("o", "i"), "dorvask: o is the same file as the input i; nothing written.\n",
       "dorvask: f: o is the same file as the input i; nothing written.\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_text(c.error), c.text);
    if (c.line != nullptr) {
      EXPECT_EQ(message_line("f", c.error), c.line);
    }
  }
  EXPECT_EQ(message_text(Error{}), "");
}

// One rule for a name in every message but the seven-argument form's: as it
// is unless it holds a control character (or a byte that a terminal reading
// bytes takes for one), and then quoted with C escapes.
TEST(Messages, NamesWithControlCharactersAreQuoted) {
  const struct {
    const char* name;
    std::string given;
    std::string shown;
  } cases[] = {
      {"a plain name", "in/a.img", "in/a.img"},
      {"backslashes and quotes of a plain name", "C:\\art\\\"a\".img", "C:\\art\\\"a\".img"},
      {"UTF-8", "caf\xc3\xa9.img", "caf\xc3\xa9.img"},
      {"Latin-1 letters outside UTF-8", "\xe9t\xe9.img", "\xe9t\xe9.img"},
      {"a newline", "in/nope\nx.img", "\"in/nope\\nx.img\""},
      {"a terminal escape", "a\x1b[31mred", "\"a\\x1b[31mred\""},
      {"the named controls", "\t\r\a\b\f\v", "\"\\t\\r\\a\\b\\f\\v\""},
      {"quotes and backslashes of a quoted name", "q\"\\\n", "\"q\\\"\\\\\\n\""},
      {"DEL", "\x7f", "\"\\x7f\""},
      {"a C1 control in UTF-8", "c1\xc2\x9b", "\"c1\\xc2\\x9b\""},
      {"a C1 control as a bare byte", "\x9b" "2J", "\"\\x9b2J\""},
      {"bytes outside UTF-8 in a quoted name", "\xe9\n", "\"\\xe9\\n\""},
      {"UTF-8 kept in a quoted name", "\xc3\xa9\n", "\"\xc3\xa9\\n\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown_name(c.given), c.shown);
  }
  // Every name of a message, and the file a line is about.
  const Error error = message::output_is_input("o\nx", "i\x1b");
  EXPECT_EQ(message_text(error), "dorvask: o\nx is the same file as the input i\x1b; nothing written.\n");
  EXPECT_EQ(message_text(error, Names::quoted),
            "dorvask: \"o\\nx\" is the same file as the input \"i\\x1b\"; nothing written.\n");
  EXPECT_EQ(message_line("f\n", message::input_open(ENOENT, "f\n")),
            "dorvask: \"f\\n\": Can't open \"f\\n\" for input: No such file or directory\n");
}

// What a lower layer leaves to the one that calls it: the file a writer was
// writing, the code an encoder was writing in.
TEST(Messages, CallersCompleteTheirWritersErrors) {
  Error written = message::output_write(ENOSPC, {});
  written.name_after("f.png");
  EXPECT_EQ(message_text(written), "dorvask: No space left on device\nCan't write f.png.\n");
  EXPECT_EQ(written.about(), "f.png");

  Error memory = message::out_of_memory();
  memory.name_after("f.png");
  EXPECT_EQ(message_text(memory), "Out of memory.\n");
  EXPECT_EQ(memory.about(), "f.png");

  Error overlap = message::encode_stride_overlap(kCodeOfCaller, 300, 4, 1);
  overlap.set_compression_code(0x100);
  EXPECT_EQ(message_text(overlap),
            "Compression 0x100 cannot hold this picture: rows of 300 pixels run on into the next row, which differs "
            "at x 4, y 1.\n");
  EXPECT_EQ(overlap.number(0), 0x100);
  EXPECT_EQ(overlap.number(3), 1);
}

}  // namespace
}  // namespace dorvask
