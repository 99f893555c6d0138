#include "platform/files.hpp"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/paths.hpp"
#include "platform/windows/wide.hpp"

namespace dorvask::platform {

namespace {

using windows::errno_from;
using windows::fail_from_last_error;
using windows::wide;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The most one CRT read or write takes.
constexpr std::size_t kMostPerCall = INT_MAX;

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// What an open handle is: a device or a pipe by its type, a file or a
// folder by its attributes, with the volume's serial number and the file
// index as its identity (the C runtime's st_ino is always 0).
std::optional<FileStatus> status_of(HANDLE handle) {
  FileStatus file;
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_CHAR:
      file.type = FileType::character_device;
      return file;
    case FILE_TYPE_PIPE:
      file.type = FileType::fifo;
      return file;
    default:
      if (::GetLastError() != NO_ERROR) {
        fail_from_last_error();
        return std::nullopt;
      }
      file.type = FileType::other;
      return file;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    fail_from_last_error();
    return std::nullopt;
  }
  file.type = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileType::folder : FileType::regular;
  file.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  file.id = {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, 0};
  // The whole identifier where the system has it (Windows 8 on): ReFS's do
  // not fit the 64-bit index.
  FILE_ID_INFO id{};
  if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, id.FileId.Identifier, sizeof low);
    std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
    file.id = {id.VolumeSerialNumber, low, high};
  }
  // 100-nanosecond steps since 1601.
  constexpr std::int64_t kSteps1601To1970 = 116444736000000000;
  const auto written = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                                 info.ftLastWriteTime.dwLowDateTime);
  file.modified_ns = (written - kSteps1601To1970) * 100;
  return file;
}

// A handle that can tell the file's attributes and nothing more, so that
// no other process's sharing stands in the way.
HANDLE open_to_look(const std::string& path, DWORD flags) {
  return ::CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

std::optional<FileStatus> status_by_name(const std::string& path, DWORD flags) {
  const Handle handle(open_to_look(path, flags));
  if (!handle) {
    fail_from_last_error();
    return std::nullopt;
  }
  std::optional<FileStatus> status = status_of(handle.get());
  if (status && (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && tag.ReparseTag == IO_REPARSE_TAG_SYMLINK) {
      status->type = FileType::link;
    }
  }
  return status;
}

bool is_folder_name(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_folder_handle(int fd) {
  const std::optional<FileStatus> status = file_status(fd);
  return status && status->type == FileType::folder;
}

int open_crt(const std::string& path, int flags) {
  const int fd = ::_wopen(wide(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd >= 0) return fd;
  // A name that ends in a separator names a folder, which no file is made
  // as (the runtime says EINVAL or ENOENT); a folder is no file to write.
  if ((flags & (_O_WRONLY | _O_RDWR)) != 0 && !path.empty() &&
      (name_start(path) == path.size() || is_folder_name(path))) {
    errno = EISDIR;
  }
  return -1;
}

}  // namespace

std::optional<FileStatus> file_status(const std::string& path) { return status_by_name(path, 0); }

std::optional<FileStatus> link_status(const std::string& path) {
  return status_by_name(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

std::optional<FileStatus> file_status(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return std::nullopt;
  }
  return status_of(handle);
}

int open_for_reading(const std::string& path, bool) {
  const int fd = open_crt(path, _O_RDONLY);
  if (fd >= 0 || errno != EACCES || !is_folder_name(path)) return fd;
  // A folder opens for reading as on POSIX systems, and reading it then
  // fails (EISDIR), so that every form says the same of it on both.
  const HANDLE handle = ::CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail_from_last_error();
  const int folder = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY);
  if (folder < 0) ::CloseHandle(handle);
  return folder;
}

// Opening a named pipe never waits for its writer here.
void wait_for_reads(int) {}

std::FILE* open_stream_for_reading(const std::string& path) {
  std::FILE* stream = ::_wfopen(wide(path).c_str(), L"rb");
  // A folder is no file to read (POSIX systems fail its first read alike).
  if (stream == nullptr && errno == EACCES && is_folder_name(path)) errno = EISDIR;
  return stream;
}

int open_for_writing(const std::string& path, WriteOpen how) {
  return open_crt(path, _O_WRONLY | _O_TRUNC | (how == WriteOpen::create ? _O_CREAT : 0));
}

int close_file(int fd) { return ::_close(fd) == 0 ? 0 : -1; }

std::size_t read_fully(int fd, std::uint8_t* bytes, std::size_t count, int& error) {
  std::size_t got = 0;
  error = 0;
  while (got < count) {
    const int n = ::_read(fd, bytes + got, static_cast<unsigned>(std::min(count - got, kMostPerCall)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno != EACCES && errno != EINVAL ? errno : is_folder_handle(fd) ? EISDIR : errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool write_fully(int fd, std::span<const std::uint8_t> bytes, int& error) {
  while (!bytes.empty()) {
    const int n = ::_write(fd, bytes.data(), static_cast<unsigned>(std::min(bytes.size(), kMostPerCall)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;  // a disk file takes nothing only when the disk is full
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::uint64_t> file_position(int fd) {
  const __int64 at = ::_lseeki64(fd, 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return static_cast<std::uint64_t>(at);
}

bool seek_to(int fd, std::uint64_t offset) {
  return offset <= static_cast<std::uint64_t>(INT64_MAX) &&
         ::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) >= 0;
}

bool seek_by(int fd, std::uint64_t offset) {
  return offset <= static_cast<std::uint64_t>(INT64_MAX) &&
         ::_lseeki64(fd, static_cast<__int64>(offset), SEEK_CUR) >= 0;
}

int write_access(const std::string& path) {
  const std::wstring name = wide(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return errno_from(::GetLastError());
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return EACCES;
  // The rights the file's access list gives this user; another process
  // holding it open is no question of rights (the replace waits for it).
  const Handle handle(::CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle) return 0;
  const DWORD error = ::GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? 0 : errno_from(error);
}

int remove_file(const std::string& path) { return ::DeleteFileW(wide(path).c_str()) ? 0 : fail_from_last_error(); }

int make_folder(const std::string& path) {
  return ::CreateDirectoryW(wide(path).c_str(), nullptr) ? 0 : fail_from_last_error();
}

std::optional<std::string> link_destination(const std::string& link, int& error) {
  error = 0;
  // The system follows the link (and any links after it) as it opens.
  const Handle handle(open_to_look(link, 0));
  if (!handle) {
    error = errno_from(::GetLastError());
    return std::nullopt;
  }
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(handle.get(), path.data(), static_cast<DWORD>(path.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= path.size()) {
    path.resize(length + 1);
    length = ::GetFinalPathNameByHandleW(handle.get(), path.data(), static_cast<DWORD>(path.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (length == 0 || length >= path.size()) {
    error = errno_from(::GetLastError());
    return std::nullopt;
  }
  path.resize(length);
  // "\\?\C:\..." and "\\?\UNC\server\..." as a user writes them.
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    path = L"\\\\" + path.substr(8);
  } else if (path.starts_with(L"\\\\?\\")) {
    path = path.substr(4);
  }
  return windows::utf8(path);
}

bool leaves_no_room(int error) { return error == ENOSPC || error == EFBIG; }

unsigned long process_id() { return ::GetCurrentProcessId(); }

}  // namespace dorvask::platform
