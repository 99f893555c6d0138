// Where the driver's texts go out: every message, line and help text is
// written whole through these, byte for byte as composed.
#pragma once

#include <cstdio>
#include <string_view>

#include "core/error.hpp"

namespace dorvask {

// `text` on `stream` as it is.
void put_text(std::FILE* stream, std::string_view text);

// The message on standard error, with the names in it quoted, as every form
// but the seven-argument one shows them (core/messages.hpp).
void report(const Error& error);
// The same with the names as given: the seven-argument form's texts, as
// scripts have always read them, and the batch write-back's.
void report_as_given(const Error& error);

}  // namespace dorvask
