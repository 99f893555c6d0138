#include "platform/mapping.hpp"

#include <io.h>
#include <windows.h>

#include <cstdint>

namespace dorvask::platform {

// Windows refuses to cut short a file while any view of it is mapped, so a
// mapped block cannot shrink under its reader and needs no guard.
MappedBytes MappedBytes::map(int fd, std::uint64_t offset, std::size_t length) {
  MappedBytes mapping;
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  const std::uint64_t granularity = info.dwAllocationGranularity;
  const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (length == 0 || granularity == 0 || file == INVALID_HANDLE_VALUE) return mapping;
  const std::uint64_t start = offset / granularity * granularity;
  const auto skip = static_cast<std::size_t>(offset - start);
  if (length > SIZE_MAX - skip) return mapping;
  const HANDLE section = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (section == nullptr) return mapping;
  void* base = ::MapViewOfFile(section, FILE_MAP_READ, static_cast<DWORD>(start >> 32),
                               static_cast<DWORD>(start & 0xFFFFFFFFu), skip + length);
  // The view keeps the section alive.
  ::CloseHandle(section);
  if (base == nullptr) return mapping;
  mapping.base_ = base;
  mapping.mapped_ = skip + length;
  mapping.skip_ = skip;
  mapping.length_ = length;
  return mapping;
}

MappedBytes::~MappedBytes() {
  if (base_ != nullptr) ::UnmapViewOfFile(base_);
}

// Filling in place pays only where write() allocates page by page under one
// lock (Linux's tmpfs); here the bytes are written.
bool fill_in_place(int, std::uint64_t, const Producer&, unsigned) { return false; }

}  // namespace dorvask::platform
