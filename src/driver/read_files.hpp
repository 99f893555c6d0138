// The files a run reads, known by what identifies a file to the system
// (platform/files.hpp), so that no output
// replaces one of them under whatever name, link or hard link it is given.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "platform/files.hpp"

namespace dorvask {

class ReadFiles {
 public:
  // What a file is to the run, in the order the refusal names it by when
  // two names are one file: what the user named as the input before the
  // palette, and the palette before a file the batch write-back found in
  // the originals' folder. Among files of one kind the first given names it.
  enum class Kind : std::uint8_t {
    input,        // output_is_input
    palette,      // output_is_palette
    original,     // output_is_input: a file of the originals' folder
    palette_out,  // output_is_palette_out: the palette file the run wrote
  };

  // A regular file the run reads, named so in the message; a name that
  // does not exist, or that is no regular file, is nothing an output can
  // replace.
  void add(const std::string& path, Kind kind);
  // Standard input, where it is a regular file.
  void add_standard_input();

  // Error output_is_input, output_is_palette or output_is_palette_out,
  // naming `output` and the file, when `output` is one of them.
  Error check(const std::string& output) const;

  // Whether `error` is one that check() gives.
  static bool refuses(const Error& error) {
    return error.code == ErrorCode::output_is_input || error.code == ErrorCode::output_is_palette ||
           error.code == ErrorCode::output_is_palette_out;
  }

 private:
  struct Read {
    std::string name;
    Kind kind;
  };
  void add_status(const std::optional<platform::FileStatus>& status, const std::string& name, Kind kind);
  // The entry that names each file, by its id: a batch checks thousands of
  // outputs against thousands of files.
  std::map<std::pair<std::uint64_t, std::uint64_t>, Read> reads_;
};

}  // namespace dorvask
