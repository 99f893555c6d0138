/*
 * Turns arbitrary bytes into text that JSON or UTF-8 output can carry. The UTF-8 check and both
 * text converters walk their input alike: sequence_length measures the sequence at the current
 * position, and 0 marks a bad byte. JsonObject sends names and texts through json_string and
 * appends each field to one string, which stays without its closing brace until line() adds it to
 * a copy.
 */
#include "core/json_text.hpp"

#include <algorithm>
#include <cstdio>

namespace dorvask {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t sequence_length(std::string_view bytes, std::size_t at) {
  // Plain char may be signed, so without the cast bytes from 0x80 up could compare as negative.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the second byte's range, narrowed where overlong or out of range
  unsigned char high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // Must come before the continuation bytes are read, since the sequence may be cut off by the end
  // of the input.
  if (at + length > bytes.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = sequence_length(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string json_string(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = sequence_length(bytes, at);
    const unsigned char c = static_cast<unsigned char>(bytes[at]);
    if (length == 0) {
      out += kReplacement;
      // Steps over one byte only, so whatever follows is judged afresh: E2 82 41 gives two
      // replacements and then "A".
      ++at;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      // Six characters and the terminating null need seven bytes.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out.append(bytes.substr(at, length));
    }
    at += length;
  }
  out += '"';
  return out;
}

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = sequence_length(bytes, at);
    if (length == 0) {
      out += kReplacement;
      ++at;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      group = (group << 8) | (i < count ? static_cast<unsigned char>(bytes[at + i]) : 0u);
    }
    for (std::size_t i = 0; i < 4; ++i) {
      // A group of count bytes fills count + 1 digits, and padding takes the rest: the single byte
      // 0x4D makes the group 0x4D0000, digits 19 and 16, hence "TQ==".
      out += i <= count ? kDigits[(group >> (18 - 6 * i)) & 0x3F] : '=';
    }
  }
  return out;
}

void JsonObject::start_field(std::string_view name) {
  // The text starts as a lone brace, so a longer one already holds a field. Repeated names are not
  // detected.
  if (text_.size() > 1) text_ += ',';
  text_ += json_string(name);
  text_ += ':';
}

JsonObject& JsonObject::add_text(std::string_view name, std::string_view text) {
  start_field(name);
  text_ += json_string(text);
  return *this;
}

JsonObject& JsonObject::add_number(std::string_view name, std::int64_t number) {
  start_field(name);
  text_ += std::to_string(number);
  return *this;
}

JsonObject& JsonObject::add_flag(std::string_view name, bool flag) {
  start_field(name);
  text_ += flag ? "true" : "false";
  return *this;
}

}  // namespace dorvask
