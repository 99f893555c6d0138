// The files a run reads, known by what identifies a file to the system
// (platform/files.hpp), so that no output
// replaces one of them under whatever name, link or hard link it is given.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "platform/files.hpp"

namespace dorvask {

class ReadFiles {
 public:
  // A regular file the run reads (an input; the palette for `code`
  // output_is_palette; the palette file it wrote for output_is_palette_out),
  // named so in the message; a name that does not
  // exist, or that is no regular file, is nothing an output can replace.
  void add(const std::string& path, ErrorCode code);
  // Standard input, where it is a regular file.
  void add_standard_input();

  // Error output_is_input or output_is_palette, naming `output` and the
  // file, when `output` is one of them.
  Error check(const std::string& output) const;

  // Whether `error` is one that check() gives.
  static bool refuses(const Error& error) {
    return error.code == ErrorCode::output_is_input || error.code == ErrorCode::output_is_palette ||
           error.code == ErrorCode::output_is_palette_out;
  }

 private:
  struct Read {
    platform::FileId id;
    std::string name;
    ErrorCode code;
  };
  std::vector<Read> reads_;
  // Each file's first entry in reads_, by its id: a batch checks thousands
  // of outputs against thousands of files.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> first_;
};

}  // namespace dorvask
