#include "platform/mapping_guard.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace dorvask::platform {

namespace {

// A run maps its data block and a few stretches of its output at once; the
// slots are plain atomics so that the handler can read them at any moment.
constexpr std::size_t kSlots = 64;

struct Slot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
};

Slot g_slots[kSlots];
// A slot being filled: claimed, but with no range yet.
constexpr std::uintptr_t kClaimed = 1;
std::once_flag g_installed;

void on_bus_error(int signal, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (const Slot& slot : g_slots) {
    const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin <= kClaimed || address < begin || address >= slot.end.load(std::memory_order_acquire)) continue;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    void* at = reinterpret_cast<void*>(address / page * page);
    // The faulting access is made again on return, now on zero bytes.
    if (::mmap(at, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      return;
    }
    break;
  }
  // Not ours: the signal's own action ends the process as it would have.
  ::signal(signal, SIG_DFL);
}

void install() {
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  (void)::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

bool guard_mapping(const void* begin, std::size_t length) {
  std::call_once(g_installed, install);
  const auto from = reinterpret_cast<std::uintptr_t>(begin);
  for (Slot& slot : g_slots) {
    std::uintptr_t empty = 0;
    if (!slot.begin.compare_exchange_strong(empty, kClaimed, std::memory_order_acq_rel)) continue;
    // The end first, so that the handler never sees a begin without its end.
    slot.end.store(from + length, std::memory_order_release);
    slot.begin.store(from, std::memory_order_release);
    return true;
  }
  return false;
}

void unguard_mapping(const void* begin) {
  const auto from = reinterpret_cast<std::uintptr_t>(begin);
  for (Slot& slot : g_slots) {
    std::uintptr_t expected = from;
    if (!slot.begin.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel)) continue;
    slot.end.store(0, std::memory_order_release);
    slot.begin.store(0, std::memory_order_release);
    return;
  }
}

}  // namespace dorvask::platform
