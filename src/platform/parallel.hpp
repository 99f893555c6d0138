// Work spread over threads: the one way the program starts them.
#pragma once

#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace dorvask::platform {

// Calls `share(k)` for every k below `count` and returns when all are done:
// share 0 on the calling thread, each other one on a thread of its own.
// Where the system starts no more threads, or there is no memory for one,
// the shares left run on the calling thread after its own, so that each
// runs exactly once; shares that take their work from a common pool find
// it done by then. A share must not throw.
template <typename Share>
void parallel_for(std::size_t count, const Share& share) {
  if (count == 0) return;
  std::vector<std::thread> started;
  std::size_t next = 1;
  try {
    started.reserve(count - 1);
    for (; next < count; ++next) started.emplace_back([&share, next] { share(next); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  share(0);
  for (std::thread& thread : started) thread.join();
  for (std::size_t k = next; k < count; ++k) share(k);
}

// Runs `task` on a thread of its own from construction until join() or the
// destructor; where the system starts no thread, runs it at once on the
// calling thread, so that it runs exactly once either way. The task must
// not throw.
class BackgroundTask {
 public:
  template <typename Task>
  explicit BackgroundTask(const Task& task) {
    try {
      thread_ = std::thread(task);
    } catch (const std::system_error&) {
      task();
    } catch (const std::bad_alloc&) {
      task();
    }
  }
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;
  ~BackgroundTask() { join(); }

  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace dorvask::platform
