#include "platform/system.hpp"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

namespace dorvask::platform {

unsigned processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

void prepare_standard_streams() {}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

void ignore_broken_pipe_signal() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace dorvask::platform
