// The one table of message texts, and the composing of an error's text.
#pragma once

#include <span>
#include <string>

#include "core/error.hpp"

namespace dorvask {

// Which system-error line (as perror prints it) comes before the text.
enum class SystemLine : std::uint8_t { none, dorvask, fennalux };

// How the error's values fill the format's conversions, in order.
enum class MessageArgs : std::uint8_t {
  none,
  s,            // text
  s_s,          // text, text2
  s_s_s,        // text, text2, text3
  u,            // n0
  d,            // n0
  x,            // n0
  d_s,          // n0, text
  d_s_s,        // n0, text, text2
  s_d,          // text, n0
  s_d_d,        // text, n0, n1
  d_d,          // n0, n1
  d_d_d,        // n0, n1, n2
  u_u_d,        // n0, n1, n2
  s_d_d_d_d,    // text, n0 .. n3
  s_d_d_d_d_d,  // text, n0 .. n4
  lld_lld,      // n0, n1
  info_line,    // text, n0 .. n2, text2, n3, n4
  x_d,          // n0, n1
  x_d_d,        // n0, n1, n2
  x_d_d_d,      // n0 .. n2
  x_lld,        // n0, n1
  s_x_d,        // text, n0, n1
  s_d_d_s_d_d,  // text, n0, n1, text2, n2, n3
};

struct MessageEntry {
  ErrorCode code;
  SystemLine system_line;
  const char* format;  // printf-style, after the system-error line
  MessageArgs args;
};

std::span<const MessageEntry> message_table();

// The whole text for `error`, every line ending in a newline; empty for
// ErrorCode::none.
std::string message_text(const Error& error);

// The same as one line about the file `path`, as the form INPUT OUTPUT
// prints every message: "dorvask: PATH: " and the text, its lines joined,
// its own "dorvask: " dropped, and the system's reason after a colon in
// place of a system-error line before it.
std::string message_line(const std::string& path, const Error& error);

}  // namespace dorvask
