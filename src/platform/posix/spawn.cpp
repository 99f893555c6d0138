/*
 * Starts a child process with chosen streams and working folder, and collects its exit by waiting
 * or by polling. A Process passes from spawn() to wait_for() or poll_exit(), which set its id to
 * -1 once the child is collected, as the system may then give the number to another process.
 */
#include "platform/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace dorvask::platform {

namespace {

int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  // A child ended by signal 9 gives 137, as a shell reports it.
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace

std::optional<Process> spawn(const SpawnRequest& request) {
  std::vector<std::string> words;
  words.push_back(request.program);
  words.insert(words.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  // The pointers lead into `words`, which must neither grow from here on nor go away before
  // posix_spawn() returns.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  const int streams[] = {request.stdin_fd, request.stdout_fd, request.stderr_fd};
  int error = 0;
  for (int target = 0; target < 3 && error == 0; ++target) {
    // A negative descriptor leaves the child with this process's own stream.
    if (streams[target] >= 0) error = ::posix_spawn_file_actions_adddup2(&actions, streams[target], target);
  }
  // The working directory is set in the child (glibc 2.29 and later).
  if (error == 0 && !request.folder.empty()) {
    error = ::posix_spawn_file_actions_addchdir_np(&actions, request.folder.c_str());
  }
  pid_t pid = -1;
  if (error == 0) error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    // The spawn calls return their error instead of setting errno, so it is put there for the
    // caller.
    errno = error;
    return std::nullopt;
  }
  return Process{pid};
}

int wait_for(Process& process) {
  int wait_status = 0;
  pid_t ended = -1;
  while ((ended = ::waitpid(static_cast<pid_t>(process.id), &wait_status, 0)) < 0 && errno == EINTR) {
  }
  if (ended < 0) return -1;
  process.id = -1;
  return status_of(wait_status);
}

std::optional<int> poll_exit(Process& process) {
  int wait_status = 0;
  const pid_t ended = ::waitpid(static_cast<pid_t>(process.id), &wait_status, WNOHANG);
  if (ended == 0) return std::nullopt;
  process.id = -1;
  return ended < 0 ? -1 : status_of(wait_status);
}

// Call it only before the exit is collected: kill() takes an id of -1 as every process it may
// signal.
bool interrupt(const Process& process) { return ::kill(static_cast<pid_t>(process.id), SIGINT) == 0; }

// Close-on-exec keeps stray copies of the ends out of children; a reader would otherwise wait for
// an end of input that never comes.
bool make_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

}  // namespace dorvask::platform
