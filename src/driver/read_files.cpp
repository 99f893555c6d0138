/*
 * Maps each regular file's device and index to the one name and kind a refusal will give, and
 * looks outputs up by the same pair. A check sees only what was added before it, so reads must be
 * recorded before outputs are checked.
 */
#include "driver/read_files.hpp"

namespace dorvask {

void ReadFiles::add_status(const std::optional<platform::FileStatus>& status, const std::string& name, Kind kind) {
  if (!status || status->type != platform::FileType::regular) return;
  const auto [at, added] = reads_.try_emplace({status->id.device, status->id.index}, Read{name, kind});
  // Only a lower kind replaces the entry: a file added as palette and then as input becomes the
  // input.
  if (!added && kind < at->second.kind) at->second = Read{name, kind};
}

void ReadFiles::add(const std::string& path, Kind kind) { add_status(platform::file_status(path), path, kind); }

void ReadFiles::add_standard_input() { add_status(platform::file_status(platform::kStandardInput), "-", Kind::input); }

Error ReadFiles::check(const std::string& output) const {
  if (reads_.empty()) return {};
  const std::optional<platform::FileStatus> status = platform::file_status(output);
  // An output without a status has no identity to look up.
  if (!status) return {};
  const auto found = reads_.find({status->id.device, status->id.index});
  if (found == reads_.end()) return {};
  const Read& read = found->second;
  switch (read.kind) {
    case Kind::palette:
      return message::output_is_palette(output, read.name);
    case Kind::palette_out:
      return message::output_is_palette_out(output, read.name);
    case Kind::input:
    case Kind::original:
      break;
  }
  return message::output_is_input(output, read.name);
}

}  // namespace dorvask
