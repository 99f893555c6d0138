// The one table of message texts, made from core/message_list.hpp, and the
// composing of an error's text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace dorvask {

// A row of core/message_list.hpp, as the text table holds it.
struct MessageEntry {
  ErrorCode code;
  MessageKind kind;
  SystemLine system_line;
  const char* format;  // printf-style, after the system-error line
};

std::span<const MessageEntry> message_table();

// The kind of the message of `code` (error for ErrorCode::none).
MessageKind message_kind(ErrorCode code);

// How a message shows the names (and other words) it is given: as given,
// as the seven-argument form always has, or through shown_name().
enum class Names : std::uint8_t { as_given, quoted };

// A name as every form but the seven-argument one prints it, so that a
// message stays one line and no byte of a name reaches the terminal as a
// control: a name without a control character (C0, DEL, C1, or a byte of
// 0x80 to 0x9F outside well-formed UTF-8) as it is; any other in double
// quotes, each control as \n, \t, \r, \a, \b, \f, \v or \xHH, each
// byte outside well-formed UTF-8 as \xHH, and " and \ as \" and \\.
std::string shown_name(std::string_view name);

// The whole text for `error`, every line ending in a newline; empty for
// ErrorCode::none.
std::string message_text(const Error& error, Names names = Names::as_given);

// The same without its last newline, for a text held inside a line of
// another's (a JSON field, the gallery's caption).
std::string message_text_unended(const Error& error);

// The same as one line about the file `path`, as the form INPUT OUTPUT
// prints every message: "dorvask: PATH: " and the text, its lines joined,
// its own "dorvask: " dropped, and the system's reason after a colon in
// place of a system-error line before it; the names quoted.
std::string message_line(const std::string& path, const Error& error);

// The same without a path: "dorvask: " and the text as one line, for a
// form whose messages name their files themselves; the names quoted.
std::string message_line(const Error& error);

// The system's reason for an errno, or for kEndOfInput, as a system-error
// line gives it.
std::string system_reason(int error);

}  // namespace dorvask
