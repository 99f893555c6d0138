// Pieces of JSON text, as --info --json writes its lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dorvask {

// Whether `bytes` is well-formed UTF-8: no stray continuation byte, no
// truncated or overlong sequence, no surrogate, nothing above U+10FFFF.
bool is_utf8(std::string_view bytes);

// A JSON string, quotes included. Well-formed UTF-8 stays as it is, the
// quote, the backslash and the control characters are escaped, and each
// byte that is not part of a well-formed sequence becomes U+FFFD, so that
// the text is always valid JSON in valid UTF-8.
std::string json_string(std::string_view bytes);

// The bytes with each one that is not part of a well-formed UTF-8 sequence
// replaced by U+FFFD, as json_string() does: text any UTF-8 page can carry.
std::string valid_utf8(std::string_view bytes);

// Standard base64 with padding (RFC 4648), for bytes that a JSON string
// cannot carry.
std::string base64(std::string_view bytes);

// Builds one JSON object, fields in the order they are added.
class JsonObject {
 public:
  JsonObject& add_text(std::string_view name, std::string_view text);
  JsonObject& add_number(std::string_view name, std::int64_t number);
  JsonObject& add_flag(std::string_view name, bool flag);
  // The object and a newline: one line of JSON Lines.
  std::string line() const { return text_ + "}\n"; }

 private:
  void start_field(std::string_view name);
  std::string text_ = "{";
};

}  // namespace dorvask
