#include "platform/temp_files.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <mutex>

#include "platform/windows/wide.hpp"

namespace dorvask::platform {

namespace {

// A replace that another process blocks (holding the old file open without
// letting it be deleted, as a viewer, an editor or a virus scanner may) is
// tried this many times, this long apart: about a second in all.
constexpr int kReplaceAttempts = 20;
constexpr DWORD kReplaceWaitMs = 50;

// Every temporary file not yet renamed or removed, by name, and what keeps
// the console's handler from reading the list while it changes. The
// handler runs on a thread of its own that the system starts: a change
// counts itself in `changing`, the handler marks `interrupted` and waits for
// `changing` to fall to 0; both sequentially consistent, so either the
// change sees the mark (and waits for the process to end, changing
// nothing) or the handler sees the change and waits for it.
struct Registry {
  std::atomic<bool> interrupted{false};
  std::atomic<int> changing{0};
  std::mutex list_lock;  // among the threads that change the list
  std::list<std::wstring> live;
  std::mutex cleanup_lock;
  int cleanups = 0;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

class RegistryChange {
 public:
  RegistryChange() {
    Registry& r = registry();
    r.changing.fetch_add(1);
    if (r.interrupted.load()) {
      r.changing.fetch_sub(1);
      while (true) ::Sleep(INFINITE);
    }
  }
  ~RegistryChange() { registry().changing.fetch_sub(1); }
  RegistryChange(const RegistryChange&) = delete;
  RegistryChange& operator=(const RegistryChange&) = delete;
};

BOOL WINAPI remove_temporary_files(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  Registry& r = registry();
  // A second event while the first is handled waits for the first to end
  // the process.
  if (r.interrupted.exchange(true)) {
    while (true) ::Sleep(INFINITE);
  }
  while (r.changing.load() != 0) ::Sleep(1);
  // A file still open is opened to be deleted (FILE_SHARE_DELETE): it goes
  // when the process's handles close, just below.
  for (const std::wstring& name : r.live) (void)::DeleteFileW(name.c_str());
  windows::restore_console();
  // Ends at once, as Windows' own handler ends a program on Ctrl-C, with
  // its exit status; nothing else runs that another thread could be
  // holding a lock for.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

std::list<std::wstring>::iterator add_listing(std::list<std::wstring>& name) {
  Registry& r = registry();
  const std::lock_guard lock(r.list_lock);
  r.live.splice(r.live.end(), name);
  return std::prev(r.live.end());
}

std::list<std::wstring> drop_listing(std::list<std::wstring>::iterator listing) {
  Registry& r = registry();
  std::list<std::wstring> gone;
  const std::lock_guard lock(r.list_lock);
  gone.splice(gone.end(), r.live, listing);
  return gone;
}

bool blocked_by_another(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_USER_MAPPED_FILE;
}

}  // namespace

int ListedFile::create(const std::string& path, const FileStatus*) {
  std::list<std::wstring> name{windows::wide(path)};
  int fd = -1;
  int error = 0;
  {
    const RegistryChange change;
    // Shared for deleting, so that an interrupt can remove it while it is
    // still being written.
    const HANDLE handle = ::CreateFileW(name.front().c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = windows::errno_from(::GetLastError());
    } else {
      fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_BINARY);
      if (fd < 0) {
        error = errno;
        ::CloseHandle(handle);
        (void)::DeleteFileW(name.front().c_str());
      } else {
        listing_ = add_listing(name);
        listed_ = true;
      }
    }
  }
  errno = error;
  return fd;
}

int ListedFile::rename_onto(const std::string& target) {
  if (!listed_) return 0;
  const std::wstring to = windows::wide(target);
  for (int attempt = 1;; ++attempt) {
    std::list<std::wstring> gone;
    DWORD error = NO_ERROR;
    {
      const RegistryChange change;
      if (!::MoveFileExW(listing_->c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) error = ::GetLastError();
      if (error == NO_ERROR || !blocked_by_another(error) || attempt == kReplaceAttempts) {
        // Done, or given up on: the old file stays whole under its name.
        if (error != NO_ERROR) (void)::DeleteFileW(listing_->c_str());
        gone = drop_listing(listing_);
        listed_ = false;
      }
    }
    if (!listed_) return error == NO_ERROR ? 0 : windows::errno_from(error);
    ::Sleep(kReplaceWaitMs);
  }
}

void ListedFile::remove() {
  if (!listed_) return;
  std::list<std::wstring> gone;
  {
    const RegistryChange change;
    (void)::DeleteFileW(listing_->c_str());
    gone = drop_listing(listing_);
  }
  listed_ = false;
}

InterruptCleanup::InterruptCleanup() {
  Registry& r = registry();
  const std::lock_guard lock(r.cleanup_lock);
  if (r.cleanups++ == 0) (void)::SetConsoleCtrlHandler(remove_temporary_files, TRUE);
}

InterruptCleanup::~InterruptCleanup() {
  Registry& r = registry();
  const std::lock_guard lock(r.cleanup_lock);
  if (--r.cleanups == 0) (void)::SetConsoleCtrlHandler(remove_temporary_files, FALSE);
}

}  // namespace dorvask::platform
