#include "output/files/temp_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "core/paths.hpp"
#include "output/files/byte_sink.hpp"

namespace dorvask {

namespace {

// The temporary name keeps this much of the final name, so that it stays
// within a file system's 255 bytes for a name and still says whose it is.
constexpr std::size_t kKeptNameBytes = 200;
// As many links as the system follows in one path before it gives up.
constexpr int kMostLinksFollowed = 40;

// Every temporary file not yet renamed or removed, by name, and what keeps
// an interrupt from reading the list while it changes.
//
// A change (a file created and listed, or renamed or removed and unlisted)
// holds the signals off in its own thread and counts itself in `changing`;
// the handler marks `interrupted` and waits for `changing` to fall to 0. Both
// are sequentially consistent, so either the change sees the mark (and
// waits for the process to end, changing nothing) or the handler sees the
// change and waits for it.
struct Registry {
  std::atomic<bool> interrupted{false};
  std::atomic<int> changing{0};
  std::mutex list_lock;  // among the threads that change the list
  std::list<std::string> live;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

sigset_t cleanup_signals() {
  sigset_t signals{};
  sigemptyset(&signals);
  for (const int signal : InterruptCleanup::kSignals) sigaddset(&signals, signal);
  return signals;
}

// Held over a change to the temporary files and their list. Nothing in it
// allocates or frees memory: the handler may have stopped a thread inside
// the allocator, and a change that waited for that thread would never end.
class RegistryChange {
 public:
  RegistryChange() {
    const sigset_t signals = cleanup_signals();
    ::pthread_sigmask(SIG_BLOCK, &signals, &old_mask_);
    Registry& r = registry();
    r.changing.fetch_add(1);
    if (r.interrupted.load()) {
      // The handler, on another thread, is removing the files and will end
      // the process; this thread's change must not start.
      r.changing.fetch_sub(1);
      while (true) ::pause();
    }
  }
  ~RegistryChange() {
    registry().changing.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  RegistryChange(const RegistryChange&) = delete;
  RegistryChange& operator=(const RegistryChange&) = delete;

 private:
  sigset_t old_mask_{};
};

void remove_temporary_files(int signal) {
  Registry& r = registry();
  // A second signal on another thread while the first is handled waits
  // for the first to end the process.
  if (r.interrupted.exchange(true)) {
    while (true) ::pause();
  }
  while (r.changing.load() != 0) {
  }
  for (const std::string& name : r.live) (void)::unlink(name.c_str());
  // Ends the process as the signal would have, for the parent to see.
  ::signal(signal, SIG_DFL);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

// Moves the one name of `name` onto the list, allocating nothing.
std::list<std::string>::iterator add_listing(std::list<std::string>& name) {
  Registry& r = registry();
  const std::lock_guard lock(r.list_lock);
  r.live.splice(r.live.end(), name);
  return std::prev(r.live.end());
}

// Takes the name off the list, allocating nothing; it is freed with the
// list returned, once the change is over.
std::list<std::string> drop_listing(std::list<std::string>::iterator listing) {
  Registry& r = registry();
  std::list<std::string> gone;
  const std::lock_guard lock(r.list_lock);
  gone.splice(gone.end(), r.live, listing);
  return gone;
}

// ".walk00.png.dorvask-<process>-<count>" beside walk00.png: hidden from
// listings and globs, and never one of a batch's output names.
std::string temporary_name(const std::string& final_name) {
  static std::atomic<unsigned long> counter{0};
  const std::size_t slash = final_name.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".dorvask-%ld-%lu", static_cast<long>(::getpid()), counter++);
  return final_name.substr(0, base) + "." + final_name.substr(base, kKeptNameBytes) + suffix;
}

// Makes every missing folder on the way to `path`'s own folder; whatever
// fails shows when the file itself is created.
void make_parent_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    (void)::mkdir(path.substr(0, slash).c_str(), 0777);
  }
}

// The file a symbolic link leads to, which opening the link for writing
// would write: for a dangling link, the missing file at its end. Error
// output_open as that open fails (a loop of links, say).
Result<std::string> link_target(const std::string& link) {
  if (char* resolved = ::realpath(link.c_str(), nullptr)) {
    std::string target = resolved;
    std::free(resolved);
    return target;
  }
  if (errno != ENOENT) return message::output_open(errno, link);
  std::string path = link;
  for (int steps = 0; steps < kMostLinksFollowed; ++steps) {
    char destination[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), destination, sizeof destination);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof destination) break;
    std::string next(destination, static_cast<std::size_t>(length));
    if (next.front() != '/') {
      const std::size_t slash = path.find_last_of('/');
      if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    }
    path = std::move(next);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return path;  // the missing file, made where its folder is
    if (!S_ISLNK(status.st_mode)) break;
  }
  return message::output_open(ELOOP, link);
}

}  // namespace

Result<TempFile> TempFile::create(const std::string& final_name, bool make_folders) {
  std::string target = final_name;
  struct stat old {};
  if (::stat(final_name.c_str(), &old) == 0 && !S_ISREG(old.st_mode)) {
    const int fd = ::open(final_name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return message::output_open(errno, final_name);
    return TempFile(final_name, fd);
  }
  const bool replaces = S_ISREG(old.st_mode);  // a regular file stands under the name (old is zero if none)
  struct stat link {};
  if (::lstat(final_name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    Result<std::string> resolved = link_target(final_name);
    if (!resolved.ok()) return resolved.error();
    target = resolved.take();
  }
  // A file the user may not write is refused as opening it for writing
  // would refuse it, though the folder would let a rename replace it.
  if (replaces && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return message::output_open(errno, final_name);
  }
  // The name the rename gives must be one the file system takes; an empty
  // one, or one that ends in a slash, fails as creating it fails.
  const std::size_t slash = target.find_last_of('/');
  const std::size_t base = target.size() - (slash == std::string::npos ? 0 : slash + 1);
  if (base == 0) {
    const int fd = ::open(final_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return message::output_open(errno, final_name);
    ::close(fd);
    return message::output_open(EISDIR, final_name);
  }
  if (base > NAME_MAX) return message::output_open(ENAMETOOLONG, final_name);
  bool folders_made = false;
  while (true) {
    std::list<std::string> name{temporary_name(target)};
    int fd = -1;
    int open_error = 0;
    Listing listing;
    {
      const RegistryChange change;
      // Readable too, so that a large file can be filled through a mapping.
      fd = ::open(name.front().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        if (replaces) {
          // The new file takes the old one's owner and permissions where
          // the system allows, as writing into the old file kept them.
          if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)::fchown(fd, old.st_uid, old.st_gid);
          (void)::fchmod(fd, old.st_mode & 07777);
        }
        listing = add_listing(name);
      } else {
        open_error = errno;
      }
    }
    if (fd >= 0) return TempFile(final_name, target, fd, listing);
    if (open_error == EEXIST) continue;  // another process's file of the same count
    if (open_error == ENOENT && make_folders && !folders_made) {
      make_parent_folders(final_name);
      folders_made = true;
      continue;
    }
    if ((open_error == EACCES || open_error == EPERM) && replaces) {
      // A folder that takes no new file but holds a file the user may
      // write: writing into that file would leave part of it under its
      // name at an interrupt or a full disk, the old content gone. It is
      // refused instead, before a byte is written.
      std::string folder = folder_part(target);
      if (folder.size() > 1) folder.pop_back();
      if (folder.empty()) folder = ".";
      return message::output_not_whole(final_name, folder, std::strerror(open_error), base_name(target));
    }
    return message::output_open(open_error, final_name);
  }
}

TempFile::TempFile(TempFile&& other) noexcept
    : final_name_(std::move(other.final_name_)),
      target_(std::move(other.target_)),
      fd_(other.fd_),
      listing_(other.listing_),
      listed_(other.listed_) {
  other.fd_ = -1;
  other.listed_ = false;
}

TempFile::~TempFile() { remove(); }

Error TempFile::close() {
  if (fd_ < 0) return {};
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return message::output_write(errno, final_name_);
  return {};
}

Error TempFile::write(std::span<const std::uint8_t> bytes) {
  FdSink sink(fd_);
  if (!sink.write(bytes)) return message::output_write(sink.error(), final_name_);
  return {};
}

Error TempFile::commit() {
  if (Error error = close()) {
    remove();
    return error;
  }
  if (!listed_) return {};  // written in place
  int error = 0;
  std::list<std::string> gone;
  {
    const RegistryChange change;
    if (::rename(listing_->c_str(), target_.c_str()) != 0) {
      error = errno;
      (void)::unlink(listing_->c_str());
    }
    gone = drop_listing(listing_);
  }
  listed_ = false;
  if (error != 0) return message::output_write(error, final_name_);
  return {};
}

void TempFile::remove() {
  (void)close();
  if (!listed_) return;
  std::list<std::string> gone;
  {
    const RegistryChange change;
    (void)::unlink(listing_->c_str());
    gone = drop_listing(listing_);
  }
  listed_ = false;
}

InterruptCleanup::InterruptCleanup() {
  struct sigaction action {};
  action.sa_handler = remove_temporary_files;
  // One signal's removal is not broken into by another's on its thread.
  action.sa_mask = cleanup_signals();
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (::sigaction(kSignals[i], nullptr, &old_[i]) != 0 || old_[i].sa_handler == SIG_IGN) continue;
    caught_[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

InterruptCleanup::~InterruptCleanup() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (caught_[i]) ::sigaction(kSignals[i], &old_[i], nullptr);
  }
}

}  // namespace dorvask
