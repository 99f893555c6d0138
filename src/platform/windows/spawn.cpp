/*
 * Builds one command line and three inheritable stream handles from a request, starts the program
 * with them, and later turns the process handle into an exit status. The handle travels in
 * Process::id from spawn() to wait_for() or poll_exit(); whichever of them collects the status
 * closes it and sets the id to -1. So interrupt() has to come before the status is collected,
 * while the id still holds an open handle.
 */
#include "platform/spawn.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

namespace dorvask::platform {

namespace {

std::wstring wide(const std::string& text) {
  // MultiByteToWideChar fails on a length of zero, so empty text returns early.
  if (text.empty()) return {};
  const int count = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(count), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), count);
  return out;
}

// One word of a command line as the C runtime's parser splits it again:
// quoted when it holds a space, a tab or a quote or is empty; a quote is
// escaped, and the backslashes before a quote (or the closing one) doubled.
void append_word(std::wstring& line, const std::wstring& word) {
  if (!line.empty()) line += L' ';
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += word;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  // Backslashes are counted until the next character shows what they mean: before an ordinary one
  // they stay as they are, before a quote they double and one more escapes it. One backslash and a
  // quote thus become three backslashes and a quote (2 * 1 + 1). Those at the word's end double,
  // so that the closing quote still closes.
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = 2 * backslashes + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EINVAL;
  }
}

HANDLE handle_of(int fd, DWORD standard) {
  if (fd < 0) return ::GetStdHandle(standard);
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

std::optional<Process> spawn(const SpawnRequest& request) {
  const std::wstring program = wide(request.program);
  std::wstring line;
  append_word(line, program);
  for (const std::string& argument : request.arguments) append_word(line, wide(argument));

  // Only the three streams are handed down (a handle list), each made
  // inheritable for the call; a duplicate where two streams share one.
  HANDLE streams[3] = {handle_of(request.stdin_fd, STD_INPUT_HANDLE), handle_of(request.stdout_fd, STD_OUTPUT_HANDLE),
                       handle_of(request.stderr_fd, STD_ERROR_HANDLE)};
  HANDLE inherited[3];
  DWORD count = 0;
  // The caller's own handles keep their inheritance setting; only the copies are inheritable. A
  // stream that is absent or cannot be duplicated is passed as null and stays out of the list.
  for (HANDLE& stream : streams) {
    HANDLE copy = nullptr;
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), stream, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
      stream = nullptr;
      continue;
    }
    stream = copy;
    inherited[count++] = copy;
  }

  // This first call only reports the size the list needs.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  bool listed = ::InitializeProcThreadAttributeList(attributes, 1, 0, &size) != 0;
  if (listed && count > 0) {
    // The list keeps a pointer to the array, not its contents, so `inherited` must live until the
    // list is deleted.
    listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                         count * sizeof(HANDLE), nullptr, nullptr) != 0;
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = streams[0];
  startup.StartupInfo.hStdOutput = streams[1];
  startup.StartupInfo.hStdError = streams[2];
  startup.lpAttributeList = listed ? attributes : nullptr;

  const std::wstring folder = wide(request.folder);
  PROCESS_INFORMATION started{};
  // A process group of its own, so that interrupt() reaches it alone.
  const DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  // CreateProcessW may write into the command line, hence the mutable buffer.
  const BOOL ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                   folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &started);
  // Read before the cleanup below, whose calls could overwrite it.
  const DWORD error = ::GetLastError();
  if (listed) ::DeleteProcThreadAttributeList(attributes);
  // The child has its own copies by now. Left open here, a pipe's write end would keep its reader
  // from ever seeing the end.
  for (DWORD i = 0; i < count; ++i) ::CloseHandle(inherited[i]);
  if (!ok) {
    errno = errno_of(error);
    return std::nullopt;
  }
  ::CloseHandle(started.hThread);
  return Process{reinterpret_cast<std::intptr_t>(started.hProcess)};
}

namespace {

int exit_status(Process& process) {
  DWORD status = 0;
  const HANDLE handle = reinterpret_cast<HANDLE>(process.id);
  const bool known = ::GetExitCodeProcess(handle, &status) != 0;
  ::CloseHandle(handle);
  process.id = -1;
  // A status above INT_MAX comes out negative: 0xC0000005, an access violation, gives -1073741819.
  return known ? static_cast<int>(status) : -1;
}

}  // namespace

int wait_for(Process& process) {
  // When the wait fails, the handle stays open and the id unchanged.
  if (::WaitForSingleObject(reinterpret_cast<HANDLE>(process.id), INFINITE) != WAIT_OBJECT_0) return -1;
  return exit_status(process);
}

std::optional<int> poll_exit(Process& process) {
  const DWORD waited = ::WaitForSingleObject(reinterpret_cast<HANDLE>(process.id), 0);
  if (waited == WAIT_TIMEOUT) return std::nullopt;
  return exit_status(process);
}

bool interrupt(const Process& process) {
  // The event goes to a group, whose id is that of the process started with
  // CREATE_NEW_PROCESS_GROUP.
  const DWORD id = ::GetProcessId(reinterpret_cast<HANDLE>(process.id));
  return id != 0 && ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, id) != 0;
}

bool make_pipe(int fds[2]) { return ::_pipe(fds, 1 << 16, _O_BINARY | _O_NOINHERIT) == 0; }

}  // namespace dorvask::platform
