// The names of a run's frame files: the rules by which a conversion names
// the pictures it writes and a write-back finds them again, so both
// directions take them from here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace dorvask {

// The converter's own numbering: the first file under the name as given;
// after each file the name's last two characters are set to the number of
// files written so far, tens then units, counting up from the character 0
// (face00, face01, ...; a.ppm, a.p01; past the 100th file face:0, face;0).
class NumberedNames {
 public:
  explicit NumberedNames(std::string first) : first_(std::move(first)) {}
  // Errors: name_too_short (more than one file and fewer than two
  // characters), too_many_names (more than kMaxNumberedFiles files).
  Error check(std::int32_t files) const;
  std::string name(std::int32_t frame) const;

 private:
  std::string first_;
};

// A printf-style pattern with exactly one %d or %0Nd (N from 1 to 9) and
// %% for a literal percent sign, as frame exporters name their frames.
class NamePattern {
 public:
  // Error option_bad_value (for `option`) when the pattern has no
  // conversion, more than one, or any other.
  static Result<NamePattern> parse(const std::string& pattern, const std::string& option);
  std::string name(std::int64_t number) const;
  // The number whose name `name` is; none for a name the pattern does not
  // give.
  std::optional<std::int64_t> number_of(const std::string& name) const;
  // The folder every name lies in ("" for the working folder, else ending
  // in a slash), where the conversion stands in the base name alone.
  std::optional<std::string> folder() const;

 private:
  std::string before_;
  std::string after_;
  int width_ = 0;
};

// The names of the frames written for one output name, in every form but
// the seven-argument one: a single frame under the name itself; several
// with the frame number after a hyphen before the extension (walk.png:
// walk-000.png, walk-001.png), three digits or as many as the last frame's
// number needs. The write-back finds a converted file's pictures by the
// same rule.
class HyphenNames {
 public:
  HyphenNames(const std::string& output, std::int32_t frames);
  std::string name(std::int32_t frame) const;
  // The frame number in `name`, where it has the form of a frame's name for
  // some number of frames past one (three digits or more); none for any
  // other name.
  std::optional<std::int32_t> frame_of(const std::string& name) const;

 private:
  std::string output_;
  std::string stem_;  // the folder and the name without its extension
  std::string extension_;
  int digits_ = 0;  // none for a single frame
};

// A batch's names: the input's name with the format's extension in place
// of its own (walk.img, walk.png), its frames named by the rule above. They
// are in the input's folder, or under an output folder, keeping there the
// input's path below the folder argument it was found in.
class BatchNames {
 public:
  // `relative` is the input's path below its folder argument (its base name
  // for a file named on the command line); `out_dir` is empty for outputs
  // beside their inputs.
  BatchNames(const std::string& input, const std::string& relative, const std::string& out_dir, std::int32_t frames,
             const std::string& extension);
  std::string name(std::int32_t frame) const { return names_.name(frame); }
  // The name a single frame would have, which the frames' names start from.
  const std::string& output() const { return output_; }

 private:
  std::string output_;
  HyphenNames names_;
};

}  // namespace dorvask
