#include "platform/system.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <bit>
#include <cstdlib>
#include <mutex>

#include "platform/files.hpp"
#include "platform/windows/wide.hpp"

namespace dorvask::platform {

namespace {

// The console's state before this process changed it.
struct Console {
  std::once_flag saved;
  UINT output_code_page = 0;
  HANDLE handles[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  DWORD modes[2] = {};
  bool changed[2] = {};
};

Console& console() {
  static Console instance;
  return instance;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

namespace windows {

void restore_console() {
  Console& c = console();
  for (int i = 0; i < 2; ++i) {
    if (c.changed[i]) ::SetConsoleMode(c.handles[i], c.modes[i]);
  }
  if (c.output_code_page != 0) ::SetConsoleOutputCP(c.output_code_page);
}

}  // namespace windows

unsigned processor_count() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  // The processors of its group this process may run on (start /affinity
  // narrows them).
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  const DWORD all = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return all > 0 ? static_cast<unsigned>(all) : 1;
}

bool processor_has_avx2() {
  // Windows 10's name for it; older headers lack it, and older systems
  // answer false.
  constexpr DWORD kAvx2Available = 40;  // PF_AVX2_INSTRUCTIONS_AVAILABLE
  return ::IsProcessorFeaturePresent(kAvx2Available) != 0;
}

void prepare_standard_streams() {
  // Bytes as they are, both ways: no "\r\n" for "\n", no end at 0x1A.
  for (const int fd : {kStandardInput, kStandardOutput, kStandardError}) (void)::_setmode(fd, _O_BINARY);
  Console& c = console();
  std::call_once(c.saved, [&c] {
    bool any = false;
    const int outputs[2] = {kStandardOutput, kStandardError};
    for (int i = 0; i < 2; ++i) {
      const HANDLE handle = handle_of(outputs[i]);
      DWORD mode = 0;
      if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) continue;
      any = true;
      // The progress line's "\033[K", and a lone "\n" as a new line.
      if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
          ::SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        c.handles[i] = handle;
        c.modes[i] = mode;
        c.changed[i] = true;
      }
    }
    if (!any) return;
    // Names are UTF-8, and so are the messages that hold them.
    const UINT code_page = ::GetConsoleOutputCP();
    if (code_page != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) c.output_code_page = code_page;
    std::atexit(windows::restore_console);
  });
}

bool is_terminal(int fd) {
  const HANDLE handle = handle_of(fd);
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// Windows has neither signal: a write past a limit or to a closed pipe
// fails with an error of its own.
void ignore_file_size_signal() {}

void ignore_broken_pipe_signal() {}

std::vector<std::string> utf8_arguments(int argc, const wchar_t* const* argv) {
  std::vector<std::string> words;
  words.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) words.push_back(windows::utf8(argv[i], wcslen(argv[i])));
  return words;
}

}  // namespace dorvask::platform
