#pragma once

#include "core/error.hpp"
#include "driver/command_line.hpp"
#include "driver/pipeline.hpp"
#include "driver/read_files.hpp"

namespace dorvask {

// How the command's options render frames, with the palette as shown.
Rendering rendering_for(const Options& options, const Palette& palette);

// The output format the options ask for: a sheet with --sheet, else
// --format's.
const OutputFormat& output_for(const Options& options);

// What the seven arguments ask to read: the request, with its frame count
// as decoding counts frames, and the offset the input starts at.
struct LegacyRead {
  ReadRequest request;
  std::uint64_t offset = 0;
};
LegacyRead legacy_read(const CommandLine& command);

// The files a conversion of one image reads: its input (standard input for
// "-") and the palette.
ReadFiles files_read(const std::string& input, const std::string& palette);

// --palette-out's file written, unless it is one of the files `reads` holds;
// then held in `reads` too, so that no frame of the run replaces it.
Error write_palette_out(const Palette& palette, const std::string& name, ReadFiles& reads);

// The frame files the output argument names: standard output for "-", a
// pattern's names, or the converter's own numbering; a name that is one of
// the files `reads` holds is refused before the first frame is written.
std::unique_ptr<FrameFiles> frame_files_for(const CommandLine& command, const ReadFiles& reads);

// The palette as the output shows it, for every form but the seven-argument
// one: a file that cannot be read at all is named with the system's reason,
// and the default palette, when no -p named one, says so.
Result<Palette> load_form_palette(const CommandLine& command);

// One image converted as the command line describes it.
Error convert(const CommandLine& command, const WarningSink& warn);

}  // namespace dorvask
