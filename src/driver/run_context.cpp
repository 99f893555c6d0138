/*
 * Holds the state one run shares: the palette, read on first use, and the record of files read,
 * which output checks consult. Palette and inputs must be recorded before an output is checked, or
 * the check cannot refuse them. The voice from the setup decides how report() composes a message.
 */
#include "driver/run_context.hpp"

#include <utility>

#include "core/messages.hpp"
#include "driver/report.hpp"
#include "input/palette_formats.hpp"
#include "output/palette_files.hpp"

namespace dorvask {

namespace {

Result<Palette> read_palette_file(const PaletteSource& source) {
  if (!source.editor_files) return load_shown_palette(source.path, source.bits);
  Result<Palette> shown = load_any_palette(source.path, source.bits);
  if (shown.ok()) return shown;
  const Error& error = shown.error();
  // Only these two codes are reworded with the system's reason; other errors go back unchanged.
  if (error.code != ErrorCode::palette_status && error.code != ErrorCode::palette_open) return shown;
  const std::string reason = system_reason(error.system_error);
  if (source.given) return message::palette_unreadable(source.path, reason);
  // Not given, the path is the default one.
  return message::palette_unreadable_default(source.path, reason, source.path);
}

}  // namespace

RunContext::RunContext(RunSetup setup) : setup_(std::move(setup)) {}

const Result<Palette>& RunContext::palette() {
  // A failed read is kept too, so later calls return the same error without trying the file again.
  if (!palette_) {
    palette_ = read_palette_file(setup_.palette);
    if (palette_->ok()) reads_.add(setup_.palette.path, ReadFiles::Kind::palette);
  }
  return *palette_;
}

void RunContext::read_input(const std::string& path) { reads_.add(path, ReadFiles::Kind::input); }

void RunContext::read_input_argument(const std::string& name) {
  if (name == "-") {
    reads_.add_standard_input();
  } else {
    read_input(name);
  }
}

void RunContext::read_original_file(const std::string& path) { reads_.add(path, ReadFiles::Kind::original); }

Error RunContext::write_palette_out() {
  if (!setup_.palette_out) return {};
  const std::string& name = *setup_.palette_out;
  // The check comes before the write, which could otherwise replace the palette or an input. The
  // name is recorded only once the write has succeeded, and value() below relies on the caller
  // having tested palette().
  if (Error error = reads_.check(name)) return error;
  if (Error error = write_palette_file(palette().value(), name)) return error;
  reads_.add(name, ReadFiles::Kind::palette_out);
  return {};
}

void RunContext::report(const Error& error) const {
  switch (setup_.voice) {
    case Voice::as_given:
      report_as_given(error);
      return;
    case Voice::quoted:
      dorvask::report(error);
      return;
    case Voice::line:
      put_text(stderr, message_line(error));
      return;
  }
}

void RunContext::report_about(const std::string& path, const Error& error) {
  put_text(stderr, message_line(path, error));
}

}  // namespace dorvask
