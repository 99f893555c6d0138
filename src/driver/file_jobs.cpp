#include "driver/file_jobs.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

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

// The progress line of a long batch: one line on a terminal, redrawn in
// place with the files done, the total and the rate.
class Progress {
 public:
  // Shown only when `wanted`, standard error is a terminal and the run has
  // more than a handful of files; otherwise every call does nothing.
  Progress(bool wanted, std::size_t total)
      : shown_(wanted && total > kHandfulOfFiles && platform::is_terminal(platform::kStandardError)),
        total_(total),
        start_(std::chrono::steady_clock::now()) {}

  // Redraws the line at the first file, after a message, and otherwise at
  // most ten times a second.
  void show(std::size_t done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < kRedrawInterval && done != total_) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
    const std::int64_t rate = elapsed > 0 ? static_cast<std::int64_t>(done) * 1000 / elapsed : 0;
    const Error line =
        message::batch_progress(static_cast<std::int64_t>(done), static_cast<std::int64_t>(total_), rate);
    std::string text = kLineStart;
    text += message_text(line);
    text += kEraseToEnd;
    put_text(stderr, text);
    drawn_ = true;
    last_ = now;
  }

  // Clears the line, so that a message starts at the left margin.
  void clear() {
    if (!drawn_) return;
    std::string text = kLineStart;
    text += kEraseToEnd;
    put_text(stderr, text);
    drawn_ = false;
  }

 private:
  bool shown_ = false;
  bool drawn_ = false;
  std::size_t total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

// Outcomes handed from the jobs to the printing thread by file number.
class Outcomes {
 public:
  explicit Outcomes(std::size_t count) : slots_(count) {}

  void put(std::size_t i, FileOutcome outcome) {
    {
      const std::lock_guard lock(mutex_);
      slots_[i] = std::move(outcome);
    }
    // Sent after the lock is released, so the woken thread need not wait for it again. Waking one
    // is enough, as a single thread waits on the slots.
    ready_.notify_one();
  }

  // The outcome if it was put, without waiting.
  std::optional<FileOutcome> take_if_done(std::size_t i) {
    const std::lock_guard lock(mutex_);
    std::optional<FileOutcome> outcome = std::move(slots_[i]);
    // Moving from an optional leaves it holding a moved-from value; the reset is what marks the
    // slot empty.
    slots_[i].reset();
    return outcome;
  }

  FileOutcome take(std::size_t i) {
    std::unique_lock lock(mutex_);
    // The wake-up may be for another slot, such as 5 while 3 is awaited, so the slot itself is
    // tested each time. A slot that is not going to be filled would block here for good.
    ready_.wait(lock, [&] { return slots_[i].has_value(); });
    FileOutcome outcome = std::move(*slots_[i]);
    slots_[i].reset();
    return outcome;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::optional<FileOutcome>> slots_;
};

// What the outcomes printed so far add up to.
struct Tally {
  std::size_t failed = 0;
  std::size_t unclear_counts = 0;
  std::size_t succeeded = 0;
  bool stopped = false;  // an outcome said that no later file can succeed
};

// Prints one file's outcome where the progress line leaves room, and counts
// it.
void print_outcome(std::size_t i, const FileOutcome& outcome, Progress& progress, Tally& tally) {
  if (!outcome.err.empty()) {
    progress.clear();
    put_text(stderr, outcome.err);
  }
  put_text(stdout, outcome.out);
  if (outcome.failed) ++tally.failed;
  if (outcome.frame_count_unclear_counted) ++tally.unclear_counts;
  if (!outcome.failed) ++tally.succeeded;
  tally.stopped = outcome.stop;
  progress.show(i + 1);
}

// The files worked on by `threads` jobs, their outcomes printed here in
// the files' order as each comes in.
void run_on_threads(std::size_t count, std::size_t threads, const std::function<FileOutcome(std::size_t)>& work,
                    Progress& progress, Tally& tally) {
  Outcomes outcomes(count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> taken{0};  // files the jobs worked on
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      // A file once taken is always worked on, so that the printing
      // below, which goes no further than the first stopping outcome,
      // finds every outcome it waits for.
      while (!stop) {
        const std::size_t i = next++;
        if (i >= count) break;
        ++taken;
        FileOutcome outcome = work(i);
        if (outcome.stop) stop = true;
        outcomes.put(i, std::move(outcome));
      }
    });
  }
  std::size_t printed = 0;
  while (printed < count && !tally.stopped) {
    print_outcome(printed, outcomes.take(printed), progress, tally);
    ++printed;
  }
  for (std::thread& thread : pool) thread.join();
  // The files after the stopping one that were converted all the same.
  for (std::size_t i = printed; i < std::min(count, taken.load()); ++i) {
    if (std::optional<FileOutcome> outcome = outcomes.take_if_done(i); outcome && !outcome->failed) ++tally.succeeded;
  }
}

// The closing lines: the unclear frame counts, then how far a stopped run
// got, or (where the form asks) how many files failed.
void print_closing(const Tally& tally, std::size_t count, const JobsReport& report) {
  if (tally.unclear_counts != 0) {
    put_text(stderr, message_text(tally.unclear_counts == 1 ? message::batch_frame_count_unclear_one()
                                                            : message::batch_frame_counts_unclear(
                                                                  static_cast<std::int64_t>(tally.unclear_counts))));
  }
  if (tally.stopped) {
    put_text(stderr, message_text(message::batch_stopped(static_cast<std::int64_t>(tally.succeeded),
                                                         static_cast<std::int64_t>(count))));
  } else if (tally.failed != 0 && report.count_failures) {
    put_text(stderr, message_text(message::batch_failures(static_cast<std::int64_t>(tally.failed),
                                                          static_cast<std::int64_t>(count))));
  }
}

}  // namespace

bool leaves_no_room(const Error& error) {
  return (error.code == ErrorCode::output_write || error.code == ErrorCode::output_open) &&
         platform::leaves_no_room(error.system_error);
}

std::string about_file(const std::string& path, const std::string& text) {
  static constexpr std::string_view kProgram = "dorvask: ";
  const std::string prefix = std::string(kProgram) + shown_name(path) + ": ";
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    // The line's own program name (a system-error line has one) gives way
    // to the prefix, which names the program already.
    if (std::string_view(text).substr(at, end - at).starts_with(kProgram)) at += kProgram.size();
    out += prefix;
    out.append(text, at, end - at);
    at = end;
  }
  return out;
}

unsigned default_jobs() { return platform::processor_count(); }

int run_file_jobs(std::size_t count, unsigned jobs, const std::function<FileOutcome(std::size_t)>& work,
                  const JobsReport& report) {
  Progress progress(report.progress, count);
  Tally tally;
  const std::size_t threads = std::min<std::size_t>(jobs, count);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count && !tally.stopped; ++i) print_outcome(i, work(i), progress, tally);
  } else {
    run_on_threads(count, threads, work, progress, tally);
  }
  progress.clear();
  print_closing(tally, count, report);
  std::fflush(stdout);
  return tally.failed == 0 && !tally.stopped ? 0 : 1;
}

}  // namespace dorvask
