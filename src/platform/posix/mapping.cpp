#include "platform/mapping.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <string>
#include <vector>

#include "platform/mapping_guard.hpp"
#include "platform/parallel.hpp"

namespace dorvask::platform {

namespace {

// Below this many bytes the threads and the mapping cost more than the
// pages they allocate faster.
constexpr std::uint64_t kInPlaceAtLeast = std::uint64_t{8} << 20;
// One thread spends more on faults than write() spends on its copies; two
// already gain.
constexpr unsigned kLeastThreads = 2;
// Past this many threads the file's page-cache lock keeps them waiting.
constexpr unsigned kMostThreads = 8;
// The bytes one thread has resident at a time: eight threads then hold
// 2 MiB, within the output's allowance, and each piece is a few dozen pages,
// so that faulting them in and dropping them costs little per byte.
constexpr std::uint64_t kPieceBytes = std::uint64_t{256} << 10;
// What a thread takes at a time: as much as one page table maps.
constexpr std::uint64_t kGroupBytes = std::uint64_t{2} << 20;

#ifndef MADV_POPULATE_WRITE
// Linux 5.14; older kernels refuse it and the bytes are written instead.
constexpr int MADV_POPULATE_WRITE = 23;
#endif

// A descriptor this code opened, closed with it.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Growing a file past the file size limit would raise SIGXFSZ before a
// byte is written; write() writes up to the limit first.
bool within_size_limit(std::uint64_t end) {
  struct rlimit limit {};
  return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || end <= limit.rlim_cur);
}

bool on_tmpfs(int fd) {
  struct statfs status {};
  return ::fstatfs(fd, &status) == 0 && status.f_type == TMPFS_MAGIC;
}

// The file's bytes [first, first + size) mapped, split into groups of
// pieces that begin on page boundaries, and filled by several threads, each
// taking the next group whenever it is done with one: a thread that the
// system keeps waiting holds up no more than its group, and two threads
// seldom share a page table.
class Filling {
 public:
  Filling(std::uint8_t* mapped, std::uint64_t first, std::uint64_t size, const Producer& produce)
      : mapped_(mapped), first_(first), end_(first + size), produce_(produce) {}

  // Whether every piece was filled.
  bool run(unsigned threads) {
    const std::uint64_t groups = (end_ + kGroupBytes - 1) / kGroupBytes;
    // A thread that cannot start leaves its groups to the others.
    parallel_for(std::max<std::uint64_t>(std::min<std::uint64_t>({threads, kMostThreads, groups}), 1),
                 [this](std::size_t) { work(); });
    return !failed_.load();
  }

 private:
  void work() {
    for (std::uint64_t group = next_.fetch_add(kGroupBytes); group < end_ && !failed_.load();
         group = next_.fetch_add(kGroupBytes)) {
      const std::uint64_t last = std::min(end_, group + kGroupBytes);
      for (std::uint64_t at = group; at < last && !failed_.load(); at += kPieceBytes) {
        if (!fill_piece(std::max(at, first_), std::min(at + kPieceBytes, last))) failed_ = true;
      }
    }
  }

  // The pages are faulted in before they are written, in one call that
  // reports a failure (no memory, no space) instead of raising SIGBUS, and
  // dropped from the process once written: they stay in the file.
  bool fill_piece(std::uint64_t begin, std::uint64_t end) {
    if (begin >= end) return true;
    std::uint8_t* const piece_start = mapped_ + begin / kPieceBytes * kPieceBytes;
    const std::size_t piece_length = static_cast<std::size_t>(end - begin / kPieceBytes * kPieceBytes);
    if (::madvise(piece_start, piece_length, MADV_POPULATE_WRITE) != 0) return false;
    produce_(mapped_ + begin, begin - first_, end - first_);
    (void)::madvise(piece_start, piece_length, MADV_DONTNEED);
    return true;
  }

  std::uint8_t* mapped_;  // from a page boundary
  std::uint64_t first_;   // offset of the first byte to fill from there
  std::uint64_t end_;
  const Producer& produce_;
  std::atomic<std::uint64_t> next_{0};  // the next group's offset
  std::atomic<bool> failed_{false};
};

}  // namespace

MappedBytes MappedBytes::map(int fd, std::uint64_t offset, std::size_t length) {
  MappedBytes mapping;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (length == 0 || page <= 0) return mapping;
  const std::uint64_t start = offset / static_cast<std::uint64_t>(page) * static_cast<std::uint64_t>(page);
  const auto skip = static_cast<std::size_t>(offset - start);
  if (length > SIZE_MAX - skip || start > static_cast<std::uint64_t>(INT64_MAX)) return mapping;
  // Not populated here: the frame output's threads fault in what they read
  // side by side, and a decoder has the pages faulted in ahead of it.
  void* base = ::mmap(nullptr, skip + length, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
  if (base == MAP_FAILED) return mapping;
  // A file cut short while it is mapped then reads as zero bytes past its new
  // end; where no guard is left, the block is read instead.
  if (!guard_mapping(base, skip + length)) {
    ::munmap(base, skip + length);
    return mapping;
  }
  mapping.base_ = base;
  mapping.mapped_ = skip + length;
  mapping.skip_ = skip;
  mapping.length_ = length;
  return mapping;
}

MappedBytes::~MappedBytes() {
  if (base_ == nullptr) return;
  ::munmap(base_, mapped_);
  unguard_mapping(base_);
}

bool fill_in_place(int fd, std::uint64_t size, const Producer& produce, unsigned threads) {
  if (size < kInPlaceAtLeast || threads < kLeastThreads) return false;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !on_tmpfs(fd)) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) != 0 || (flags & O_ACCMODE) == O_RDONLY) return false;
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (position < 0 || page <= 0 || size > static_cast<std::uint64_t>(INT64_MAX - position)) return false;
  const auto start = static_cast<std::uint64_t>(position);
  const std::uint64_t end = start + size;
  const std::uint64_t base = start / static_cast<std::uint64_t>(page) * static_cast<std::uint64_t>(page);
  if (end - base > SIZE_MAX || !within_size_limit(end)) return false;

  // A shared writable mapping needs a descriptor open for reading as well;
  // a write-only one is opened again for both, where the file's permissions
  // allow it.
  OwnedFd reopened(
      (flags & O_ACCMODE) == O_RDWR ? -1 : ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC));
  const int mapped_fd = (flags & O_ACCMODE) == O_RDWR ? fd : reopened.get();
  if (mapped_fd < 0) return false;

  const auto old_size = static_cast<std::uint64_t>(status.st_size);
  if (end > old_size && ::ftruncate(mapped_fd, static_cast<off_t>(end)) != 0) return false;
  const auto length = static_cast<std::size_t>(end - base);
  void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, mapped_fd, static_cast<off_t>(base));
  bool filled = false;
  // Another process cutting the file short loses what lies past its new
  // end, as it would with write(), instead of ending this one.
  if (mapped != MAP_FAILED && guard_mapping(mapped, length)) {
    filled = Filling(static_cast<std::uint8_t*>(mapped), start - base, size, produce).run(threads);
    ::munmap(mapped, length);
    unguard_mapping(mapped);
  } else if (mapped != MAP_FAILED) {
    ::munmap(mapped, length);
  }
  if (!filled) {
    if (end > old_size) (void)::ftruncate(mapped_fd, static_cast<off_t>(old_size));
    return false;
  }
  return ::lseek(fd, static_cast<off_t>(end), SEEK_SET) >= 0;
}

}  // namespace dorvask::platform
