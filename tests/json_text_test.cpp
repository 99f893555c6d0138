// JSON text for --info --json: UTF-8 checked by the rules of RFC 3629,
// strings escaped, base64 by the vectors of RFC 4648.
#include "core/json_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dorvask {
namespace {

// `json` is the whole literal with its quotes, as json_string() returns it, and `utf8` is the
// answer for the raw bytes.
struct TextCase {
  std::string bytes;
  bool utf8;
  std::string json;
};

TEST(JsonText, Utf8AndStrings) {
  const std::string ffd = "\xEF\xBF\xBD";
  const TextCase cases[] = {
      {"", true, "\"\""},
      {"plain/path.img", true, "\"plain/path.img\""},
      {"q\"b\\", true, "\"q\\\"b\\\\\""},
      {"\n\t\r\x01\x1F\x7F", true, "\"\\n\\t\\u000d\\u0001\\u001f\x7F\""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},  // 2, 3, 4 bytes
      {"\xF4\x8F\xBF\xBF", true, "\"\xF4\x8F\xBF\xBF\""},                                          // U+10FFFF
      {"\xED\x9F\xBF", true, "\"\xED\x9F\xBF\""},                                                  // U+D7FF
      {"\xFF", false, "\"" + ffd + "\""},
      {"\x80", false, "\"" + ffd + "\""},                                // stray continuation byte
      {"\xC3", false, "\"" + ffd + "\""},                                // cut off
      {"\xE2\x82", false, "\"" + ffd + ffd + "\""},                      // cut off: each byte replaced
      {"\xC0\xAF", false, "\"" + ffd + ffd + "\""},                      // overlong
      {"\xE0\x80\xAF", false, "\"" + ffd + ffd + ffd + "\""},            // overlong
      {"\xF0\x8F\xBF\xBF", false, "\"" + ffd + ffd + ffd + ffd + "\""},  // overlong
      {"\xED\xA0\x80", false, "\"" + ffd + ffd + ffd + "\""},            // a surrogate
      {"\xF4\x90\x80\x80", false, "\"" + ffd + ffd + ffd + ffd + "\""},  // above U+10FFFF
      {"\xF5\x80", false, "\"" + ffd + ffd + "\""},
      {std::string("a\xFF") + "b\xC3\xA9", false, "\"a" + ffd + "b\xC3\xA9\""},
      {"\xC3\"", false, "\"" + ffd + "\\\"\""},  // a quote is never swallowed
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(is_utf8(c.bytes), c.utf8);
    EXPECT_EQ(json_string(c.bytes), c.json);
    // Holds for the broken inputs too: what goes into the JSON is valid whatever the path was.
    EXPECT_TRUE(is_utf8(json_string(c.bytes)));
  }
}

TEST(JsonText, Base64) {
  // One byte left over gives two equals signs, two give one, and three give none. The last row has
  // bytes above 0x7F, which must not be taken as negative: FF FE FD splits into 63, 63, 59 and 61,
  // written "//79".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFF\xFE\xFD", "//79"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64(bytes), text) << text;
}

TEST(JsonText, ObjectsKeepTheirFieldOrder) {
  JsonObject object;
  // 1LL << 40 is 1099511627776, too large for 32 bits, so a narrower number on the way would show.
  object.add_text("path", "a\"b").add_number("width", 320).add_number("big", 1LL << 40).add_flag("warned", true);
  EXPECT_EQ(object.line(), "{\"path\":\"a\\\"b\",\"width\":320,\"big\":1099511627776,\"warned\":true}\n");
  EXPECT_EQ(JsonObject().line(), "{}\n");
}

}  // namespace
}  // namespace dorvask
