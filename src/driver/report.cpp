/*
 * Writes text by its length, so it needs no terminating null; the two report functions differ only
 * in Names::quoted.
 */
#include "driver/report.hpp"

#include "core/messages.hpp"

namespace dorvask {

void put_text(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

void report(const Error& error) { put_text(stderr, message_text(error, Names::quoted)); }

void report_as_given(const Error& error) { put_text(stderr, message_text(error)); }

}  // namespace dorvask
