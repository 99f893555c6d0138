#include "driver/read_files.hpp"

namespace dorvask {

void ReadFiles::add(const std::string& path, ErrorCode code) {
  const std::optional<platform::FileStatus> status = platform::file_status(path);
  if (!status || status->type != platform::FileType::regular) return;
  first_.try_emplace({status->id.device, status->id.index}, reads_.size());
  reads_.push_back({status->id, path, code});
}

void ReadFiles::add_standard_input() {
  const std::optional<platform::FileStatus> status = platform::file_status(platform::kStandardInput);
  if (!status || status->type != platform::FileType::regular) return;
  first_.try_emplace({status->id.device, status->id.index}, reads_.size());
  reads_.push_back({status->id, "-", ErrorCode::output_is_input});
}

Error ReadFiles::check(const std::string& output) const {
  if (reads_.empty()) return {};
  const std::optional<platform::FileStatus> status = platform::file_status(output);
  if (!status) return {};
  const auto found = first_.find({status->id.device, status->id.index});
  if (found == first_.end()) return {};
  const Read& read = reads_[found->second];
  switch (read.code) {
    case ErrorCode::output_is_palette:
      return message::output_is_palette(output, read.name);
    case ErrorCode::output_is_palette_out:
      return message::output_is_palette_out(output, read.name);
    default:
      return message::output_is_input(output, read.name);
  }
}

}  // namespace dorvask
