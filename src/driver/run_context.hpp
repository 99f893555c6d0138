// What one run of any form shares: the palette, read and scaled once and
// held among the files the run reads; those files, which no output may
// replace; the palette file --palette-out writes; the removal of temporary
// files on an interrupt; and the voice its messages are given in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "driver/read_files.hpp"
#include "input/palette.hpp"
#include "output/files/temp_file.hpp"

namespace dorvask {

// The palette a run shows its frames in, and how its file is read.
struct PaletteSource {
  std::string path;
  bool given = false;  // named by -p or --palette, not the default
  PaletteBits bits = PaletteBits::eight;
  // An editor's palette file (GIMP, JASC, .act, a paletted PNG) is taken by
  // its content, and a file that cannot be read at all is named with the
  // system's reason; otherwise the game's layout alone is read, with its
  // errors as the seven-argument form has always worded them.
  bool editor_files = true;
};

// How the form's own messages go out on standard error.
enum class Voice : std::uint8_t {
  as_given,  // the names as given: the seven-argument form's texts, the batch write-back's
  quoted,    // the names quoted where they need it
  line,      // one line that starts with the program's name
};

struct RunSetup {
  PaletteSource palette;
  std::optional<std::string> palette_out;  // --palette-out's file
  Voice voice = Voice::quoted;
};

class RunContext {
 public:
  explicit RunContext(RunSetup setup);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  // The palette as the output shows it, read and scaled at the first call
  // (and its file then held among the files the run reads); the same
  // result at every later one.
  const Result<Palette>& palette();
  const std::string& palette_path() const { return setup_.palette.path; }
  const std::optional<std::string>& palette_out() const { return setup_.palette_out; }

  // A file the run reads as its input; the input argument of the
  // seven-argument form and of INPUT OUTPUT, where "-" is standard input;
  // and a file the batch write-back finds in the originals' folder. Where
  // one file has several names the refusal names it as an input, else as
  // the palette, else as an original (ReadFiles::Kind).
  void read_input(const std::string& path);
  void read_input_argument(const std::string& name);
  void read_original_file(const std::string& path);
  // No output replaces a file the run reads (ReadFiles::check).
  const ReadFiles& reads() const { return reads_; }

  // --palette-out's file, written from the palette (which must be read
  // already), unless it is a file the run reads; then held among them, so
  // that no frame of the run replaces it. Nothing without --palette-out.
  Error write_palette_out();

  // The message on standard error, in the form's voice.
  void report(const Error& error) const;
  // The message as one line about `path`: "dorvask: PATH: ...".
  static void report_about(const std::string& path, const Error& error);

 private:
  RunSetup setup_;
  std::optional<Result<Palette>> palette_;
  ReadFiles reads_;
  // Made before any thread starts, as it must be: the temporary files of
  // every form are removed on an interrupt rather than left behind.
  const InterruptCleanup cleanup_;
};

}  // namespace dorvask
