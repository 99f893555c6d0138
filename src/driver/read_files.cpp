/*
 * Records the regular files a run reads and turns down an output that is one of them. check()
 * compares only with what was added before it, so the adds come first.
 */
#include "driver/read_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace dorvask {

void ReadFiles::add(const std::string& path, ErrorCode code) {
  struct stat status {};
  // stat follows symbolic links, so a link is recorded as the file it leads to.
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  reads_.push_back({status.st_dev, status.st_ino, path, code});
}

void ReadFiles::add_standard_input() {
  struct stat status {};
  if (::fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return;
  reads_.push_back({status.st_dev, status.st_ino, "-", ErrorCode::output_is_input});
}

Error ReadFiles::check(const std::string& output) const {
  if (reads_.empty()) return {};
  struct stat status {};
  // An output that stat cannot reach matches no recorded file and passes.
  if (::stat(output.c_str(), &status) != 0) return {};
  for (const Read& read : reads_) {
    if (read.device == status.st_dev && read.inode == status.st_ino) {
      // The code given to add() picks the message; one without its own case reports an input.
      switch (read.code) {
        case ErrorCode::output_is_palette:
          return message::output_is_palette(output, read.name);
        case ErrorCode::output_is_palette_out:
          return message::output_is_palette_out(output, read.name);
        default:
          return message::output_is_input(output, read.name);
      }
    }
  }
  return {};
}

}  // namespace dorvask
