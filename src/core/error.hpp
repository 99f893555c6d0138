// Errors travel from the layer that finds them to the driver as a code with
// its values; the driver turns them into text through the one message table
// (core/messages.hpp). The codes, and the builders that make an Error with
// the values its text takes, come from the one list of messages,
// core/message_list.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace dorvask {

// What a message is (core/message_list.hpp says which is which).
enum class MessageKind : std::uint8_t { error, warning, note, output };

// Which system-error line (as perror prints it) comes before the text.
enum class SystemLine : std::uint8_t { none, dorvask, fennalux };

enum class ErrorCode : std::uint8_t {
  none,
#define DORVASK_MESSAGE(id, kind, system_line, text, arguments) id,
#include "core/message_list.hpp"
#undef DORVASK_MESSAGE
};

namespace message {
// The types of a message's arguments, as the list names them: a text for
// %s, a number for %d, %u and %lld (kept whole; the text's conversion says
// how it is printed), a compression code for %x.
using Text = std::string;
using Number = std::int64_t;
using Code = std::uint16_t;
}  // namespace message

// One argument's value, of one of the types above.
using MessageValue = std::variant<message::Number, message::Code, message::Text>;

// A Number or Code value as a number; 0 for a text.
inline std::int64_t number_value(const MessageValue& value) {
  if (const auto* number = std::get_if<message::Number>(&value)) return *number;
  if (const auto* code = std::get_if<message::Code>(&value)) return *code;
  return 0;
}

// In place of errno: a read met the end of the input.
inline constexpr int kEndOfInput = -1;

// A code with the values of its message, in the order of the list's
// arguments; made by the builders below, never slot by slot.
struct Error {
 private:
  using Number = message::Number;
  using Code = message::Code;
  using Text = message::Text;

 public:
  ErrorCode code = ErrorCode::none;
  int system_error = 0;  // errno for a system-error line, or kEndOfInput
  std::vector<MessageValue> values;

  explicit operator bool() const { return code != ErrorCode::none; }

  // The n-th argument of a type (0 first), or 0 / empty where there is none:
  // numbers count both Number and Code arguments.
  std::int64_t number(std::size_t n) const {
    for (const MessageValue& value : values) {
      if (std::holds_alternative<Number>(value) || std::holds_alternative<Code>(value)) {
        if (n-- == 0) return number_value(value);
      }
    }
    return 0;
  }
  const std::string& text(std::size_t n) const {
    for (const MessageValue& value : values) {
      if (const Text* text_value = std::get_if<Text>(&value)) {
        if (n-- == 0) return *text_value;
      }
    }
    return no_text();
  }

  // The file or name the message is about: its first text, or the name given
  // by name_after for a message whose text names none (a writer's out of
  // memory), as the form INPUT OUTPUT leads its line with it.
  const std::string& about() const {
    for (const MessageValue& value : values) {
      if (const Text* text_value = std::get_if<Text>(&value)) return *text_value;
    }
    return name_;
  }
  // Names the error after a file: its first text, for a writer that did not
  // know the name of the file it was writing (output/frame_files.hpp).
  void name_after(std::string name) {
    for (MessageValue& value : values) {
      if (Text* text_value = std::get_if<Text>(&value)) {
        *text_value = std::move(name);
        return;
      }
    }
    name_ = std::move(name);
  }
  // Gives the compression code to a message that takes one: an encoder
  // serves several codes and leaves it to its caller (kCodeOfCaller).
  void set_compression_code(Code code_value) {
    for (MessageValue& value : values) {
      if (Code* code_slot = std::get_if<Code>(&value)) {
        *code_slot = code_value;
        return;
      }
    }
  }

 private:
  static const std::string& no_text() {
    static const std::string empty;
    return empty;
  }
  std::string name_;
};

// What an encoder that serves several codes gives as the code of its error.
inline constexpr message::Code kCodeOfCaller = 0;

namespace message {

namespace detail {

template <ErrorCode code, SystemLine line, typename Arguments>
struct Builder;

template <ErrorCode code, typename... Arguments>
struct Builder<code, SystemLine::none, void(Arguments...)> {
  static Error make(Arguments... arguments) {
    Error error;
    error.code = code;
    error.values.reserve(sizeof...(Arguments));
    (error.values.emplace_back(std::in_place_type<Arguments>, std::move(arguments)), ...);
    return error;
  }
};

// A message with a system-error line takes the errno (or kEndOfInput) first.
template <ErrorCode code, SystemLine line, typename... Arguments>
struct Builder<code, line, void(Arguments...)> {
  static Error make(int system_error, Arguments... arguments) {
    Error error = Builder<code, SystemLine::none, void(Arguments...)>::make(std::move(arguments)...);
    error.system_error = system_error;
    return error;
  }
};

template <ErrorCode code>
struct Row;

#define ARGS(...) void(__VA_ARGS__)
#define DORVASK_MESSAGE(id, kind, system_line, text, arguments)                         \
  template <>                                                                           \
  struct Row<ErrorCode::id> {                                                           \
    using Builder = detail::Builder<ErrorCode::id, SystemLine::system_line, arguments>; \
  };
#include "core/message_list.hpp"
#undef DORVASK_MESSAGE
#undef ARGS

}  // namespace detail

// make<ErrorCode::X>(values...), the same as X(values...): the error of code
// X with the values its row in core/message_list.hpp takes, in that order.
template <ErrorCode code>
inline constexpr auto make = &detail::Row<code>::Builder::make;

// One builder per message: message::input_open(errno, path).
#define DORVASK_MESSAGE(id, kind, system_line, text, arguments) inline constexpr auto id = make<ErrorCode::id>;
#include "core/message_list.hpp"
#undef DORVASK_MESSAGE

}  // namespace message

// A value, or the error that prevented it.
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T take() { return std::move(std::get<0>(state_)); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace dorvask
