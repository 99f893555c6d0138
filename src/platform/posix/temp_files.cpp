#include "platform/temp_files.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <mutex>

namespace dorvask::platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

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
  std::list<ListedFile::Name> live;
  // The cleanups alive, and the handlers the first of them replaced.
  std::mutex cleanup_lock;
  int cleanups = 0;
  struct sigaction old[std::size(kSignals)]{};
  bool caught[std::size(kSignals)]{};
};

Registry& registry() {
  static Registry instance;
  return instance;
}

sigset_t cleanup_signals() {
  sigset_t signals{};
  sigemptyset(&signals);
  for (const int signal : kSignals) sigaddset(&signals, signal);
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

}  // namespace

int ListedFile::create(const std::string& path, const FileStatus* like) {
  std::list<std::string> name{path};
  int fd = -1;
  int error = 0;
  {
    const RegistryChange change;
    // Readable too, so that a large file can be filled through a mapping.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (like != nullptr) {
        // The new file takes the old one's owner and permissions where
        // the system allows, as writing into the old file kept them.
        if (like->owner != ::geteuid() || like->group != ::getegid()) (void)::fchown(fd, like->owner, like->group);
        (void)::fchmod(fd, like->mode & 07777);
      }
      listing_ = add_listing(name);
      listed_ = true;
    } else {
      error = errno;
    }
  }
  errno = error;
  return fd;
}

int ListedFile::rename_onto(const std::string& target) {
  if (!listed_) return 0;
  int error = 0;
  std::list<std::string> gone;
  {
    const RegistryChange change;
    if (::rename(listing_->c_str(), target.c_str()) != 0) {
      error = errno;
      (void)::unlink(listing_->c_str());
    }
    gone = drop_listing(listing_);
  }
  listed_ = false;
  return error;
}

void ListedFile::remove() {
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
  Registry& r = registry();
  const std::lock_guard lock(r.cleanup_lock);
  if (r.cleanups++ != 0) return;
  struct sigaction action {};
  action.sa_handler = remove_temporary_files;
  // One signal's removal is not broken into by another's on its thread.
  action.sa_mask = cleanup_signals();
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    r.caught[i] = false;
    if (::sigaction(kSignals[i], nullptr, &r.old[i]) != 0 || r.old[i].sa_handler == SIG_IGN) continue;
    r.caught[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

InterruptCleanup::~InterruptCleanup() {
  Registry& r = registry();
  const std::lock_guard lock(r.cleanup_lock);
  if (--r.cleanups != 0) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (r.caught[i]) ::sigaction(kSignals[i], &r.old[i], nullptr);
  }
}

}  // namespace dorvask::platform
