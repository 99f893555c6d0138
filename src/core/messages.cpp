/*
 * Turns an Error into the text the program prints. The message list is expanded twice: once into a
 * constant table indexed by code, and once into compile-time checks that each row's format takes
 * the arguments the row declares. The parser behind those checks also splits the format at run
 * time, so composing relies on what they proved. Callers get the full text with an optional
 * system-error line, or a single prefixed line in which names are quoted and line breaks are
 * joined.
 */
#include "core/messages.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace dorvask {

namespace {

// Every message the program prints, in the order of its code, made from the
// one list.
constexpr MessageEntry kMessages[] = {
#define DORVASK_MESSAGE(id, kind, system_line, text, arguments) \
  {ErrorCode::id, MessageKind::kind, SystemLine::system_line, text},
#include "core/message_list.hpp"
#undef DORVASK_MESSAGE
};

// --- The check of each text against its row's arguments ---

enum class ArgumentType : std::uint8_t { text, number, code };

using message::Code;
using message::Number;
using message::Text;

// The static_assert depends on T, so it fires only when a row declares some other type.
template <typename T>
constexpr ArgumentType argument_type() {
  if constexpr (std::is_same_v<T, message::Text>) {
    return ArgumentType::text;
  } else if constexpr (std::is_same_v<T, message::Code>) {
    return ArgumentType::code;
  } else {
    static_assert(std::is_same_v<T, message::Number>, "a message's argument is Text, Number or Code");
    return ArgumentType::number;
  }
}

// Left without a body, so only the function-type form below compiles. A row's argument list
// travels as the type void(Text, Number), whose parameters the specialization unpacks in order.
template <typename Arguments>
struct ArgumentTypes;

template <typename... Arguments>
struct ArgumentTypes<void(Arguments...)> {
  static constexpr std::array<ArgumentType, sizeof...(Arguments)> types{argument_type<Arguments>()...};
};

// One printf conversion of a message's text: where it ends, and the type of
// argument it takes (or none, for "%%").
struct Conversion {
  // Index just past the conversion's last character, where scanning resumes.
  std::size_t end;
  bool takes_argument;
  // Meaningful only when takes_argument is true; the other returns fill it with text as a
  // placeholder.
  ArgumentType type;
  bool long_long;
  bool valid;
};

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The conversion that starts at text[at], which is '%'. Only the forms the
// messages use: flags '#', '0', '-', ' ', '+', a width, "ll", and s, d, i,
// u, x.
constexpr Conversion conversion_at(std::string_view text, std::size_t at) {
  // For "%-5d" at 0, i passes the flag at 1 and the width at 2, finds 'd' at 3, and the result
  // ends at 4.
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '%') return {i + 1, false, ArgumentType::text, false, true};
  while (i < text.size() && (text[i] == '#' || text[i] == '0' || text[i] == '-' || text[i] == ' ' || text[i] == '+')) {
    ++i;
  }
  while (i < text.size() && is_digit(text[i])) ++i;
  bool long_long = false;
  // A single 'l' is not skipped, so "%ld" reaches the default case and is invalid.
  if (i + 1 < text.size() && text[i] == 'l' && text[i + 1] == 'l') {
    long_long = true;
    i += 2;
  }
  // The text ended inside a conversion, as with a lone '%' at its end.
  if (i >= text.size()) return {i, false, ArgumentType::text, false, false};
  switch (text[i]) {
    case 's':
      return {i + 1, true, ArgumentType::text, false, !long_long};
    case 'd':
    case 'i':
    case 'u':
      return {i + 1, true, ArgumentType::number, long_long, true};
    case 'x':
      return {i + 1, true, ArgumentType::code, false, !long_long};
    default:
      return {i + 1, false, ArgumentType::text, false, false};
  }
}

// Whether the text's conversions take exactly `types`, in order.
template <std::size_t count>
constexpr bool takes(std::string_view text, const std::array<ArgumentType, count>& types) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      ++i;
      continue;
    }
    const Conversion c = conversion_at(text, i);
    if (!c.valid) return false;
    if (c.takes_argument) {
      // The count is tested first, so types[next] is never read past the end when a text has more
      // conversions than arguments.
      if (next == count || types[next] != c.type) return false;
      ++next;
    }
    i = c.end;
  }
  // Fewer conversions than declared arguments fails too.
  return next == count;
}

// Parentheses let a row pass a comma-separated list as one macro argument. ARGS is needed only for
// this pass, because the table's macro drops its arguments column.
#define ARGS(...) void(__VA_ARGS__)
#define DORVASK_MESSAGE(id, kind, system_line, text, arguments)                                          \
  static_assert(takes(text, ArgumentTypes<arguments>::types),                                            \
                "the text of message " #id " does not take the arguments its row names");                \
  static_assert(MessageKind::kind != MessageKind::output || SystemLine::system_line == SystemLine::none, \
                "message " #id " is output, which has no system-error line");
#include "core/message_list.hpp"
#undef DORVASK_MESSAGE
#undef ARGS

// Codes count from 1 in list order, so code 1 is kMessages[0]. Code 0 and codes past the table
// give null, which callers must test for.
const MessageEntry* find_message(ErrorCode code) {
  const auto index = static_cast<std::size_t>(code);
  if (index == 0 || index > std::size(kMessages)) return nullptr;
  return &kMessages[index - 1];
}

// The attribute sits on a separate declaration because GCC does not accept it in this place on a
// definition.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string format_text(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // The measuring call uses up args, so the writing call needs its own copy, taken beforehand.
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  // A negative length is a formatting failure; like an empty result, it yields an empty string.
  if (length > 0) {
    // vsnprintf also writes a terminating null, so the buffer needs one extra character, removed
    // afterwards. "%d" with 42 measures 2, resizes to 3 and ends as "42".
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.pop_back();
  }
  va_end(again);
  return text;
}

std::int64_t number_of(const MessageValue* value) { return value == nullptr ? 0 : number_value(*value); }

// The text with each conversion filled by the next value, printed as the
// conversion says: %d as an int, %u and %x as an unsigned, %lld as a long
// long, the way one printf call over the text would print them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
std::string compose(const MessageEntry& entry, const Error& e, Names names) {
  const std::string_view text = entry.format;
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    const Conversion c = conversion_at(text, i);
    // printf needs a null-terminated format, so the single conversion is copied out of the text.
    // Its valid flag is not tested here, since the static_asserts above already refuse a row with
    // an invalid one.
    const std::string directive(text.substr(i, c.end - i));
    i = c.end;
    if (!c.takes_argument) {
      out += format_text(directive.c_str());
      continue;
    }
    // A missing value becomes null and prints as an empty string or 0; surplus values are ignored.
    const MessageValue* value = next < e.values.size() ? &e.values[next] : nullptr;
    ++next;
    if (c.type == ArgumentType::text) {
      // get_if gives null when the value holds another type, so a mismatch prints as empty text
      // instead of throwing.
      const auto* words = value != nullptr ? std::get_if<message::Text>(value) : nullptr;
      const std::string shown = words == nullptr ? std::string() : names == Names::quoted ? shown_name(*words) : *words;
      out += format_text(directive.c_str(), shown.c_str());
    } else if (c.long_long) {
      // The casts here and below matter: a variadic argument must have the width its conversion
      // reads.
      out += format_text(directive.c_str(), static_cast<long long>(number_of(value)));
    } else if (directive.back() == 'd' || directive.back() == 'i') {
      out += format_text(directive.c_str(), static_cast<int>(number_of(value)));
    } else {
      out += format_text(directive.c_str(), static_cast<unsigned>(number_of(value)));
    }
  }
  return out;
}
#pragma GCC diagnostic pop

// The length of the well-formed UTF-8 sequence at text[at], or 0.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  // Leads C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes; both
  // fall through to 0, as do F5 to FF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 followed by less than A0 would be an overlong form of a code point below U+0800.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    // F4 8F is the last pair within U+10FFFF.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size test comes first, so the bytes after the lead are read only when the whole sequence
  // fits.
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// U+0080 to U+009F, the C1 controls, as UTF-8.
bool is_c1(std::string_view text, std::size_t at, std::size_t length) {
  // Relies on a length from utf8_length, which has already ruled out a second byte below 80. C2 85
  // is a C1 control, C2 A0 is not.
  return length == 2 && static_cast<unsigned char>(text[at]) == 0xC2 &&
         static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

// Only controls force quoting. A name with just a quote mark, a backslash or a stray byte from A0
// up, such as a lone E9, is shown unchanged; these are escaped only once something else causes the
// quotes.
bool needs_quotes(std::string_view name) {
  for (std::size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (c < 0x80) {
      if (is_control(c)) return true;
      ++at;
      continue;
    }
    const std::size_t length = utf8_length(name, at);
    if (length == 0) {
      if (c <= 0x9F) return true;  // a C1 control to a terminal that reads bytes
      ++at;
      continue;
    }
    if (is_c1(name, at, length)) return true;
    at += length;
  }
  return false;
}

std::string system_line(const char* prefix, int error) {
  std::string line = prefix;
  line += ": ";
  line += system_reason(error);
  line += '\n';
  return line;
}

}  // namespace

std::span<const MessageEntry> message_table() { return kMessages; }

std::string shown_name(std::string_view name) {
  if (!needs_quotes(name)) return std::string(name);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  const auto hex = [&](unsigned char c) {
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  };
  for (std::size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (c >= 0x80) {
      const std::size_t length = utf8_length(name, at);
      if (length == 0 || is_c1(name, at, length)) {
        // A malformed byte has length 0 but must still consume one byte, or the loop would not
        // advance. A C1 control writes both its bytes, so U+0085 becomes \xc2\x85.
        for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i)
          hex(static_cast<unsigned char>(name[at + i]));
        at += std::max<std::size_t>(length, 1);
      } else {
        out.append(name, at, length);
        at += length;
      }
      continue;
    }
    ++at;
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\v':
        out += "\\v";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (is_control(c)) {
          hex(c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// A code without a row counts as an error, not only ErrorCode::none.
MessageKind message_kind(ErrorCode code) {
  const MessageEntry* entry = find_message(code);
  return entry != nullptr ? entry->kind : MessageKind::error;
}

// kEndOfInput is tested before strerror sees the value. Returning a std::string copies the reason,
// as a later strerror call may overwrite its buffer.
std::string system_reason(int error) { return error == kEndOfInput ? "Unexpected end of file" : std::strerror(error); }

std::string message_text(const Error& error, Names names) {
  const MessageEntry* entry = find_message(error.code);
  if (entry == nullptr) return {};
  std::string text;
  switch (entry->system_line) {
    case SystemLine::none:
      break;
    case SystemLine::dorvask:
      text = system_line("dorvask", error.system_error);
      break;
    case SystemLine::fennalux:
      text = system_line("fennalux", error.system_error);
      break;
  }
  return text + compose(*entry, error, names);
}

// Removes one newline at most; those between lines stay.
std::string message_text_unended(const Error& error) {
  std::string text = message_text(error);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

namespace {

constexpr std::string_view kProgramPrefix = "dorvask: ";

// The text as one line, without its own "dorvask: " and its newline, the
// system's reason after a colon.
std::string one_line(const MessageEntry& entry, const Error& error) {
  std::string reason = compose(entry, error, Names::quoted);
  // The callers put the prefix in front themselves, so leaving it here would print it twice.
  if (reason.starts_with(kProgramPrefix)) reason.erase(0, kProgramPrefix.size());
  while (!reason.empty() && reason.back() == '\n') reason.pop_back();
  // Trailing newlines are already gone, so only breaks between lines become spaces. Newlines
  // inside names were escaped by the quoting and are unaffected.
  for (char& c : reason) {
    if (c == '\n') c = ' ';
  }
  if (entry.system_line != SystemLine::none) {
    // A final full stop gives way to the colon: "Cannot read a." becomes "Cannot read a: " and the
    // reason. If no text is left, the reason stands alone.
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    reason += (reason.empty() ? "" : ": ") + system_reason(error.system_error);
  }
  return reason;
}

}  // namespace

std::string message_line(const std::string& path, const Error& error) {
  const MessageEntry* entry = find_message(error.code);
  if (entry == nullptr) return {};
  std::string reason = one_line(*entry, error);
  // The names inside the reason went through shown_name as well, so the comparison below also
  // matches a path that needed quoting. The 2 extra characters erased are the ": ".
  const std::string shown = shown_name(path);
  // A reason that leads with the same name is not given it twice.
  if (reason.starts_with(shown + ": ")) reason.erase(0, shown.size() + 2);
  return std::string(kProgramPrefix) + shown + ": " + reason + "\n";
}

std::string message_line(const Error& error) {
  const MessageEntry* entry = find_message(error.code);
  if (entry == nullptr) return {};
  return std::string(kProgramPrefix) + one_line(*entry, error) + "\n";
}

}  // namespace dorvask
