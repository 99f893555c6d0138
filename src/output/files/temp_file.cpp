#include "output/files/temp_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "output/files/byte_sink.hpp"

namespace dorvask {

namespace {

// The temporary name keeps this much of the final name, so that it stays
// within a file system's 255 bytes for a name and still says whose it is.
constexpr std::size_t kKeptNameBytes = 200;
// As many links as the system follows in one path before it gives up.
constexpr int kMostLinksFollowed = 40;

// Every temporary file not yet renamed or removed, by name.
struct Registry {
  // Held shared while a temporary file is created and listed, or renamed or
  // removed and unlisted; taken exclusively, and for good, by an interrupt,
  // which then finds the list complete and no file between two states.
  std::shared_mutex changes;
  std::mutex list_lock;  // among the holders of `changes`
  std::list<std::string> live;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::list<std::string>::iterator add_listing(std::string name) {
  Registry& r = registry();
  const std::lock_guard lock(r.list_lock);
  return r.live.insert(r.live.end(), std::move(name));
}

void drop_listing(std::list<std::string>::iterator listing) {
  Registry& r = registry();
  const std::lock_guard lock(r.list_lock);
  r.live.erase(listing);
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
  const std::shared_lock lock(registry().changes);
  bool folders_made = false;
  while (true) {
    std::string name = temporary_name(target);
    // Readable too, so that a large file can be filled through a mapping.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (replaces) {
        // The new file takes the old one's owner and permissions where the
        // system allows, as writing into the old file kept them.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)::fchown(fd, old.st_uid, old.st_gid);
        (void)::fchmod(fd, old.st_mode & 07777);
      }
      return TempFile(final_name, target, fd, add_listing(std::move(name)));
    }
    if (errno == EEXIST) continue;  // another process's file of the same count
    if (errno == ENOENT && make_folders && !folders_made) {
      make_parent_folders(final_name);
      folders_made = true;
      continue;
    }
    if ((errno == EACCES || errno == EPERM) && replaces) {
      // A folder that takes no new file but holds a file the user may
      // write: that file is written in place, the one way left.
      const int in_place = ::open(final_name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (in_place < 0) return message::output_open(errno, final_name);
      return TempFile(final_name, in_place);
    }
    return message::output_open(errno, final_name);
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
  const std::shared_lock lock(registry().changes);
  if (::rename(listing_->c_str(), target_.c_str()) != 0) {
    const int error = errno;
    (void)::unlink(listing_->c_str());
    drop_listing(listing_);
    listed_ = false;
    return message::output_write(error, final_name_);
  }
  drop_listing(listing_);
  listed_ = false;
  return {};
}

void TempFile::remove() {
  (void)close();
  if (!listed_) return;
  const std::shared_lock lock(registry().changes);
  (void)::unlink(listing_->c_str());
  drop_listing(listing_);
  listed_ = false;
}

InterruptCleanup::InterruptCleanup() {
  sigemptyset(&signals_);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&signals_, signal);
    if (wake_signal_ == 0) wake_signal_ = signal;
  }
  if (wake_signal_ == 0) return;
  ::pthread_sigmask(SIG_BLOCK, &signals_, &old_mask_);
  thread_ = std::thread([this] { wait_for_signal(); });
}

InterruptCleanup::~InterruptCleanup() {
  if (!thread_.joinable()) return;
  ending_ = true;
  ::pthread_kill(thread_.native_handle(), wake_signal_);
  thread_.join();
  ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

void InterruptCleanup::wait_for_signal() {
  int signal = 0;
  while (::sigwait(&signals_, &signal) != 0) {
  }
  if (ending_) return;
  Registry& r = registry();
  // Never unlocked: the process ends below.
  r.changes.lock();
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

}  // namespace dorvask
