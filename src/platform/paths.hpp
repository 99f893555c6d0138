// How a path splits into the folder and the file's own name: the one rule
// every layer uses. POSIX systems separate names by '/'; Windows by '\' or
// '/', and a drive letter ("C:") starts a path of its own. The bytes are
// UTF-8 on both, in which neither separator nor ':' is ever part of a
// longer character, so the split is made on the bytes (std::filesystem::path
// would take a narrow string on Windows in the system's code page, not as
// UTF-8).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace dorvask::platform {

#ifdef _WIN32
inline constexpr bool kWindowsPaths = true;
#else
inline constexpr bool kWindowsPaths = false;
#endif

inline bool is_separator(char c) { return c == '/' || (kWindowsPaths && c == '\\'); }

// Where the file's own name starts: after the last separator, or on Windows
// after a drive's "X:" that no separator follows.
inline std::size_t name_start(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (is_separator(path[i - 1])) return i;
  }
  if (kWindowsPaths && path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return 2;
  }
  return 0;
}

// Whether a path names its file from the root (or on Windows a drive or a
// share), not from the working folder.
inline bool is_absolute(std::string_view path) {
  if (!path.empty() && is_separator(path[0])) return true;
  return kWindowsPaths && path.size() >= 3 && path[1] == ':' && is_separator(path[2]);
}

// A UTF-8 name as std::filesystem takes it, and back: the same bytes on
// POSIX systems; on Windows, where a narrow string would be read in the
// system's code page, converted from and to UTF-8.
inline std::filesystem::path filesystem_path(const std::string& utf8) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
  return std::filesystem::path(utf8);
#endif
}

inline std::string utf8_name(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
#else
  return path.string();
#endif
}

}  // namespace dorvask::platform
