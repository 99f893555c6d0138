// The work over the files of a batch or an inspection: each file's job on
// one of several threads, and what it prints printed in the files' order,
// so that a run's output is the same for any number of jobs.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/error.hpp"

namespace dorvask {

struct FileOutcome {
  std::string out;  // for standard output
  std::string err;  // for standard error, each line naming the file already
  bool failed = false;
  // A block that shows no clear frame count, converted as one frame and
  // left out of `err` to be counted.
  bool frame_count_unclear_counted = false;
  // No file after this one can succeed (the disk is full): the run stops
  // with this file's message and says how far it got.
  bool stop = false;
};

// A full disk, a full quota or the file-size limit: every file after would
// fail the same way, and the outcome stops the run.
bool leaves_no_room(const Error& error);

// "dorvask: PATH: " before every line of `text`, in place of the
// "dorvask: " a line starts with; the path as shown_name() shows it.
std::string about_file(const std::string& path, const std::string& text);

struct JobsReport {
  bool progress = false;        // the progress line, where it is shown at all
  bool count_failures = false;  // the closing "%d of %d files failed." line
};

// One job per processor this process may run on (a run confined to some of
// them, by taskset or a container's cpuset, uses those alone).
unsigned default_jobs();

// Runs work(i) for each i below `count` on up to `jobs` threads, taking the
// files in order, and prints each outcome once every earlier one is
// printed. Each job holds its own file's data only while it runs. An
// outcome that stops the run is the last printed: no job starts another
// file, the messages of those still running are dropped, and the closing
// line counts the files converted. Returns the exit status: 0 when no file
// failed, 1 when any did.
int run_file_jobs(std::size_t count, unsigned jobs, const std::function<FileOutcome(std::size_t)>& work,
                  const JobsReport& report);

}  // namespace dorvask
