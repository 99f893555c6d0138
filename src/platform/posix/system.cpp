#include "platform/system.hpp"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

// The C library has read the processor's features already, at its start:
// asking it costs nothing, where cpuid would (a virtual machine traps it).
// Its header is written for C: C++ has bool where C has _Bool.
#if defined(__x86_64__) && defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#define DORVASK_GLIBC_CPU_FEATURES 1
#endif

namespace dorvask::platform {

unsigned processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

bool processor_has_avx2() {
#if defined(DORVASK_GLIBC_CPU_FEATURES)
  return CPU_FEATURE_ACTIVE(AVX2);
#elif defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

void prepare_standard_streams() {}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

void ignore_broken_pipe_signal() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace dorvask::platform
