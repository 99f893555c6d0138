// What the Windows side shares among its files: names between UTF-8 and the
// wide (UTF-16) API, and a system error as the errno value nearest to it.
#pragma once

#include <windows.h>

#include <string>

namespace dorvask::platform::windows {

std::wstring wide(const std::string& utf8);
std::string utf8(const wchar_t* wide, std::size_t length);
inline std::string utf8(const std::wstring& wide) { return utf8(wide.data(), wide.size()); }

// The errno value for a system error, as the C runtime maps them, with a
// few kept apart where the runtime folds them together.
int errno_from(DWORD error);
// Sets errno from GetLastError() and returns -1.
int fail_from_last_error();

// The console as it was before prepare_standard_streams() changed it, put
// back (before the process ends, also on Ctrl-C).
void restore_console();

}  // namespace dorvask::platform::windows
