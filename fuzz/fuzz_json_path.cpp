// Any bytes as a path in --info --json: the JSON string is valid UTF-8 and
// valid JSON, and reads back as the bytes with each byte that is not part
// of a well-formed UTF-8 sequence replaced by U+FFFD (exactly the bytes
// when they are UTF-8); base64 reads back as the bytes exactly.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_text.hpp"
#include "fuzz_support.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

// The code point of the sequence at `at` computed from its bits, and its
// length; 0 for a sequence that is not well-formed (too short, overlong, a
// surrogate, past U+10FFFF).
std::size_t well_formed(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  const std::uint32_t lead = byte(at);
  std::size_t length = 0;
  std::uint32_t code = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

std::string repaired(std::string_view bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = well_formed(bytes, at);
    out += length == 0 ? kReplacement : std::string(bytes.substr(at, length));
    at += length == 0 ? 1 : length;
  }
  return out;
}

// Reads a JSON string literal back; checks its syntax on the way.
std::string read_json_string(const std::string& json) {
  check(json.size() >= 2 && json.front() == '"' && json.back() == '"', "not quoted");
  std::string out;
  for (std::size_t at = 1; at + 1 < json.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(json[at]);
    check(c >= 0x20, "raw control character");
    check(c != '"', "unescaped quote");
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    check(at + 2 < json.size(), "escape at the end");
    const char escape = json[++at];
    if (escape == '"' || escape == '\\') {
      out += escape;
    } else if (escape == 'n') {
      out += '\n';
    } else if (escape == 't') {
      out += '\t';
    } else {
      check(escape == 'u' && at + 5 < json.size(), "unknown escape");
      const unsigned long code = std::stoul(json.substr(at + 1, 4), nullptr, 16);
      check(code < 0x20, "escape of a character that needs none");
      out += static_cast<char>(code);
      at += 4;
    }
  }
  return out;
}

std::string read_base64(const std::string& text) {
  static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  check(text.size() % 4 == 0, "base64 not in groups of four");
  std::string out;
  std::uint32_t group = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::size_t digit = kDigits.find(c);
    check(digit != std::string::npos, "not a base64 digit");
    group = (group << 6) | static_cast<std::uint32_t>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string json = json_string(bytes);
  check(is_utf8(json), "JSON text not UTF-8");
  const std::string expected = repaired(bytes);
  check(is_utf8(bytes) == (expected == bytes), "UTF-8 check disagrees with the sequences");
  check(read_json_string(json) == expected, "JSON string does not read back");
  check(read_base64(base64(bytes)) == bytes, "base64 does not read back");
  return 0;
}
