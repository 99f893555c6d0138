#include "driver/progress.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/messages.hpp"
#include "driver/report.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"

namespace dorvask {

namespace {

// A run of this many files or fewer is over before a line would say much.
constexpr std::size_t kHandfulOfFiles = 10;
// Often enough to look alive, seldom enough to cost nothing.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Back to the start of the line, and from there the end of the line erased.
constexpr const char* kLineStart = "\r";
constexpr const char* kEraseToEnd = "\033[K";

}  // namespace

Progress::Progress(bool wanted, std::size_t total)
    : shown_(wanted && total > kHandfulOfFiles && platform::is_terminal(platform::kStandardError)),
      total_(total),
      start_(std::chrono::steady_clock::now()) {}

void Progress::show(std::size_t done) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_ < kRedrawInterval && done != total_) return;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
  const std::int64_t rate = elapsed > 0 ? static_cast<std::int64_t>(done) * 1000 / elapsed : 0;
  const Error line = message::batch_progress(static_cast<std::int64_t>(done), static_cast<std::int64_t>(total_), rate);
  std::string text = kLineStart;
  text += message_text(line);
  text += kEraseToEnd;
  put_text(stderr, text);
  drawn_ = true;
  last_ = now;
}

void Progress::clear() {
  if (!drawn_) return;
  std::string text = kLineStart;
  text += kEraseToEnd;
  put_text(stderr, text);
  drawn_ = false;
}

}  // namespace dorvask
