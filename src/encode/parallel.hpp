// Work spread over threads for a large picture, with the results the same
// as on one thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <vector>

#include "platform/parallel.hpp"

namespace dorvask::encode {

// Calls `task(i)` for every i below `count`, on up to `threads` threads at
// once (this one among them), and returns when all are done. A task that
// throws has its exception thrown here, the first one's in the order of i;
// where no thread can be started the calling thread does the rest.
template <typename Task>
void run_tasks(std::size_t count, unsigned threads, const Task& task) {
  std::vector<std::exception_ptr> failures(count);
  const auto one = [&](std::size_t i) {
    try {
      task(i);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };
  const std::size_t helpers = std::min<std::size_t>(count, std::max(1u, threads)) - (count == 0 ? 0 : 1);
  // Task i runs on helper i % (helpers + 1), helper 0 being this thread.
  const auto share = [&](std::size_t helper) {
    for (std::size_t i = helper; i < count; i += helpers + 1) one(i);
  };
  platform::parallel_for(helpers + 1, share);
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// Splits `count` items into up to `threads` contiguous parts and calls
// `part(begin, end)` for each, as run_tasks does.
template <typename Part>
void run_parts(std::size_t count, unsigned threads, const Part& part) {
  const std::size_t parts = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(count, 1));
  run_tasks(parts, threads, [&](std::size_t p) { part(count * p / parts, count * (p + 1) / parts); });
}

}  // namespace dorvask::encode
