/*
 * Builds message text, then throws it as Fatal or writes it to stderr as given, with no newline
 * added.
 */
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "input/image_state.hpp"

namespace dorvask {

// Reads errno, so call it before another library call can change that.
std::string system_error_line(const char* prefix) {
  std::string line = prefix;
  line += ": ";
  line += std::strerror(errno);
  line += '\n';
  return line;
}

std::string format_message(const char* format, ...) {
  char text[1024];
  std::va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return {};
  // `length` leaves out the terminator: 1023 characters fit here, 1024 take the second pass.
  if (static_cast<std::size_t>(length) < sizeof text) return std::string(text, static_cast<std::size_t>(length));

  // A long path: format again into a buffer of the exact size.
  std::string long_text(static_cast<std::size_t>(length) + 1, '\0');
  // The first pass used up `args`, so it must be started again.
  va_start(args, format);
  std::vsnprintf(long_text.data(), long_text.size(), format, args);
  va_end(args);
  // Drops the terminator vsnprintf wrote.
  long_text.pop_back();
  return long_text;
}

void fail(std::string message) { throw Fatal{std::move(message)}; }

void warn(const std::string& message) { std::fwrite(message.data(), 1, message.size(), stderr); }

}  // namespace dorvask
