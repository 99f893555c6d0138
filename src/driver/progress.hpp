// The progress line of a long batch: one line on a terminal, redrawn in
// place with the files done, the total and the rate.
#pragma once

#include <chrono>
#include <cstddef>

namespace dorvask {

class Progress {
 public:
  // Shown only when `wanted`, standard error is a terminal and the run has
  // more than a handful of files; otherwise every call does nothing.
  Progress(bool wanted, std::size_t total);
  // Redraws the line at the first file, after a message, and otherwise at
  // most ten times a second.
  void show(std::size_t done);
  // Clears the line, so that a message starts at the left margin.
  void clear();

 private:
  bool shown_ = false;
  bool drawn_ = false;
  std::size_t total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace dorvask
