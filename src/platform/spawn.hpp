// Starting another program and waiting for it, with its standard streams
// led to descriptors of the caller's: what the tests run the built
// executable with, on every system the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorvask::platform {

struct SpawnRequest {
  std::string program;                 // a path, not looked up on the PATH
  std::vector<std::string> arguments;  // after the program's name, each one word as given
  std::string folder;                  // the working directory; empty: the caller's
  // Descriptors the new process gets as its standard streams; -1 gives it
  // the caller's own.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// A started process: its id on POSIX systems, its handle on Windows.
struct Process {
  std::intptr_t id = -1;
};

// Starts the program; nothing, with the reason in errno, when it cannot
// be started (on POSIX systems a program that cannot be executed ends at
// once with status 127 instead).
std::optional<Process> spawn(const SpawnRequest& request);

// Waits for the process to end: its exit status, or 128 plus the signal
// that ended it (POSIX); -1 when it cannot be waited for.
int wait_for(Process& process);

// The exit status when the process has ended; nothing while it runs.
std::optional<int> poll_exit(Process& process);

// Asks the process to stop as a user at the keyboard does: SIGINT, or on
// Windows the Ctrl-Break event of its own console process group.
bool interrupt(const Process& process);

// A pipe, binary, whose ends no started process inherits unless given
// them: fds[0] reads, fds[1] writes.
bool make_pipe(int fds[2]);

}  // namespace dorvask::platform
