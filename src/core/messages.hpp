// The one table of message texts, made from core/message_list.hpp, and the
// composing of an error's text.
#pragma once

#include <span>
#include <string>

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

// The whole text for `error`, every line ending in a newline; empty for
// ErrorCode::none.
std::string message_text(const Error& error);

// The same as one line about the file `path`, as the form INPUT OUTPUT
// prints every message: "dorvask: PATH: " and the text, its lines joined,
// its own "dorvask: " dropped, and the system's reason after a colon in
// place of a system-error line before it.
std::string message_line(const std::string& path, const Error& error);

// The same without a path: "dorvask: " and the text as one line, for a
// form whose messages name their files themselves.
std::string message_line(const Error& error);

// The system's reason for an errno, or for kEndOfInput, as a system-error
// line gives it.
std::string system_reason(int error);

}  // namespace dorvask
