/*
 * Turns frame numbers into file names under several schemes and, for patterns and hyphenated
 * names, turns a file name back into its number. Names are built purely from strings held since
 * construction or parsing. Both reverse lookups strip the fixed text around the number and accept
 * only digits between. Batch names first settle one output name, then leave the numbering to the
 * hyphen scheme.
 */
#include "core/frame_names.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/limits.hpp"
#include "core/paths.hpp"

namespace dorvask {

// Call before naming several files: with fewer than two characters, name() returns the same name
// for every frame, so the files would collide.
Error NumberedNames::check(std::int32_t files) const {
  if (files > 1 && first_.size() < 2) return message::name_too_short(first_, files);
  if (files > kMaxNumberedFiles) return message::too_many_names(files, first_);
  return {};
}

std::string NumberedNames::name(std::int32_t frame) const {
  std::string name = first_;
  if (frame == 0 || name.size() < 2) return name;
  // Frame 57 of face00 gives face57. From 100 on the quotient passes 9 and the tens character runs
  // beyond the digits: 123 gives face<3.
  const std::div_t digits = std::div(frame, 10);
  name[name.size() - 1] = static_cast<char>(static_cast<unsigned char>('0' + digits.rem));
  name[name.size() - 2] = static_cast<char>(static_cast<unsigned char>('0' + digits.quot));
  return name;
}

Result<NamePattern> NamePattern::parse(const std::string& pattern, const std::string& option) {
  NamePattern parsed;
  std::string* part = &parsed.before_;
  int conversions = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      *part += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    // %d, or %0Nd with N from 1 to 9.
    std::size_t at = i + 1;
    int width = 0;
    // For %05d this reads width 5 and moves on to the d. The bound keeps a character after the
    // width digit.
    if (at + 2 < pattern.size() && pattern[at] == '0' && pattern[at + 1] >= '1' && pattern[at + 1] <= '9') {
      width = pattern[at + 1] - '0';
      at += 2;
    }
    if (at >= pattern.size() || pattern[at] != 'd') {
      return message::option_bad_value(option,
                                       "the pattern " + pattern + " may hold only %d, %0Nd (N from 1 to 9) and %%");
    }
    ++conversions;
    parsed.width_ = width;
    // Literal text from here on belongs after the number. A second conversion is still parsed, but
    // the count below rejects it.
    part = &parsed.after_;
    i = at;
  }
  if (conversions != 1) {
    return message::option_bad_value(
        option, "the pattern " + pattern + " needs exactly one %d or %0Nd, not " + std::to_string(conversions));
  }
  return parsed;
}

std::string NamePattern::name(std::int64_t number) const {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*lld", width_, static_cast<long long>(number));
  return before_ + digits + after_;
}

std::optional<std::int64_t> NamePattern::number_of(const std::string& name) const {
  constexpr std::size_t kMostDigits = 18;  // below INT64_MAX
  // Requiring a longer name leaves at least one digit and keeps the two fixed parts from
  // overlapping, so the length below cannot wrap.
  if (name.size() <= before_.size() + after_.size() || !name.starts_with(before_) || !name.ends_with(after_)) {
    return std::nullopt;
  }
  const std::string digits = name.substr(before_.size(), name.size() - before_.size() - after_.size());
  if (digits.size() > kMostDigits || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const std::int64_t number = std::stoll(digits);
  // Naming the number again rejects other spellings: with %03d, both 7 and 0007 parse as 7, whose
  // name has 007.
  if (this->name(number) != name) return std::nullopt;
  return number;
}

std::optional<std::string> NamePattern::folder() const {
  if (platform::name_start(after_) != 0) return std::nullopt;
  return folder_part(before_);
}

namespace {

constexpr int kMinHyphenDigits = 3;

std::string batch_output(const std::string& input, const std::string& relative, const std::string& out_dir,
                         const std::string& extension) {
  std::string output;
  if (out_dir.empty()) {
    output = folder_part(input);
  } else {
    // Keeping the relative folder separates a/walk.img from b/walk.img under one output folder.
    output = as_folder(out_dir) + folder_part(relative);
  }
  return output + stem_of(input) + extension;
}

}  // namespace

HyphenNames::HyphenNames(const std::string& output, std::int32_t frames) : output_(output) {
  stem_ = folder_part(output) + stem_of(output);
  extension_ = output.substr(stem_.size());
  // The last frame's number sets the width: 1000 frames end at 999 and take three digits, 1001 end
  // at 1000 and take four.
  if (frames > 1) digits_ = std::max(kMinHyphenDigits, static_cast<int>(std::to_string(frames - 1).size()));
}

std::string HyphenNames::name(std::int32_t frame) const {
  if (digits_ == 0) return output_;
  char number[16];
  std::snprintf(number, sizeof number, "-%0*d", digits_, static_cast<int>(frame));
  return stem_ + number + extension_;
}

std::optional<std::int32_t> HyphenNames::frame_of(const std::string& name) const {
  constexpr std::size_t kMostDigits = 10;  // INT32_MAX's
  const std::string before = stem_ + "-";
  if (name.size() < before.size() + kMinHyphenDigits + extension_.size() || !name.starts_with(before) ||
      !name.ends_with(extension_)) {
    return std::nullopt;
  }
  const std::string digits = name.substr(before.size(), name.size() - before.size() - extension_.size());
  if (digits.size() > kMostDigits || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const long long frame = std::stoll(digits);
  if (frame >= INT32_MAX) return std::nullopt;  // past the last frame of the most there can be
  return static_cast<std::int32_t>(frame);
}

// The frame names are built from output_, so it must stay declared before names_.
BatchNames::BatchNames(const std::string& input, const std::string& relative, const std::string& out_dir,
                       std::int32_t frames, const std::string& extension)
    : output_(batch_output(input, relative, out_dir, extension)), names_(output_, frames) {}

}  // namespace dorvask
