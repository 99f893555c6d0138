/*
 * Makes each frame's file name, either by writing its number over the last two characters of a
 * first name or by putting it between the two literal parts of a parsed pattern. For the first
 * way, check has to accept the file count beforehand, as name tests no upper limit.
 */
#include "output/frame_names.hpp"

#include <cstdio>
#include <cstdlib>

#include "core/limits.hpp"

namespace dorvask {

Error NumberedNames::check(std::int32_t files) const {
  if (files > 1 && first_.size() < 2) return make_error(ErrorCode::name_too_short, first_, {files});
  if (files > kMaxNumberedFiles) return make_error(ErrorCode::too_many_names, first_, {files});
  return {};
}

std::string NumberedNames::name(std::int32_t frame) const {
  std::string name = first_;
  if (frame == 0 || name.size() < 2) return name;
  const std::div_t digits = std::div(frame, 10);
  // Frame 7 ends the name in 07. From frame 100 the tens character runs on past '9' in ASCII: 123
  // has quotient 12 and ends in <3.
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
    if (at + 2 < pattern.size() && pattern[at] == '0' && pattern[at + 1] >= '1' && pattern[at + 1] <= '9') {
      width = pattern[at + 1] - '0';
      at += 2;
    }
    if (at >= pattern.size() || pattern[at] != 'd') {
      Error error = make_error(ErrorCode::option_bad_value, option);
      error.text2 = "the pattern " + pattern + " may hold only %d, %0Nd (N from 1 to 9) and %%";
      return error;
    }
    ++conversions;
    parsed.width_ = width;
    // Literal text from here on follows the number.
    part = &parsed.after_;
    i = at;
  }
  if (conversions != 1) {
    Error error = make_error(ErrorCode::option_bad_value, option);
    error.text2 = "the pattern " + pattern + " needs exactly one %d or %0Nd, not " + std::to_string(conversions);
    return error;
  }
  return parsed;
}

std::string NamePattern::name(std::int64_t number) const {
  char digits[32];
  // Width 0, left by a plain %d, pads nothing; width 3 turns 7 into 007.
  std::snprintf(digits, sizeof digits, "%0*lld", width_, static_cast<long long>(number));
  return before_ + digits + after_;
}

}  // namespace dorvask
