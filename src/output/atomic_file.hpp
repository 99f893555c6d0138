// A file that appears whole or not at all: written under a temporary name
// in the same folder, then renamed over the final name. A file left
// uncommitted is removed, and whatever stood under the final name stays.
// A symbolic link is followed, so that its target is replaced and the link
// kept. A name that stands for something other than a regular file (a
// device such as /dev/null, a pipe) is written directly, since no rename
// can replace it and none should.
#pragma once

#include <span>
#include <string>

#include "core/error.hpp"

namespace dorvask {

class AtomicFile {
 public:
  // Errors: output_open naming `path`.
  static Result<AtomicFile> create(const std::string& path);
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  ~AtomicFile();

  // Error: output_write naming the final path.
  Error write(std::span<const std::uint8_t> bytes);
  // Closes the file and gives it its final name, with the permissions a new
  // file gets under the umask. Error: output_write naming the final path.
  Error commit();

 private:
  // No temporary name: the file is written where it stands.
  AtomicFile(std::string path, std::string temporary, int fd, std::string target = {})
      : path_(std::move(path)), temporary_(std::move(temporary)), target_(std::move(target)), fd_(fd) {}
  void discard();

  std::string path_;
  std::string temporary_;
  std::string target_;  // what the rename replaces
  int fd_ = -1;
};

}  // namespace dorvask
