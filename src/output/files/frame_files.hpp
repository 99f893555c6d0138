// Where each frame's bytes go: a file per frame under the names a run
// gives, one stream for every frame, or memory.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "output/files/byte_sink.hpp"
#include "output/files/temp_file.hpp"

namespace dorvask {

class FrameFiles {
 public:
  virtual ~FrameFiles() = default;
  // Whether `frames` files can be named, asked before the first is opened.
  virtual Error check(std::int32_t frames) const {
    (void)frames;
    return {};
  }
  // The sink for frame k. Error output_open naming the file.
  virtual Result<ByteSink*> open(std::int32_t frame) = 0;
  // Ends frame k after its writer returned `written` (none, or the
  // writer's error without a name). Returns what to report, named.
  virtual Error close(std::int32_t frame, Error written) = 0;
  // After the last frame closed without an error: the run's files are
  // complete. Returns what to report, named.
  virtual Error finish() { return {}; }
};

// A file per frame, each written to a temporary file beside its name and
// renamed into place as it closes, before the next one opens: a file that
// fails leaves no part of itself and whatever had its name untouched, and
// the files of earlier frames stay.
class NamedFiles final : public FrameFiles {
 public:
  using Namer = std::function<std::string(std::int32_t)>;
  using Checker = std::function<Error(std::int32_t)>;
  explicit NamedFiles(Namer name, Checker check = {}) : name_(std::move(name)), check_(std::move(check)) {}
  Error check(std::int32_t frames) const override { return check_ ? check_(frames) : Error{}; }
  Result<ByteSink*> open(std::int32_t frame) override;
  Error close(std::int32_t frame, Error written) override;

 private:
  Namer name_;
  Checker check_;
  std::optional<TempFile> current_;
  std::unique_ptr<FdSink> sink_;
};

// Every frame into one descriptor, one after the other, under one name
// for messages.
class StreamFiles final : public FrameFiles {
 public:
  StreamFiles(int fd, std::string name) : sink_(fd), name_(std::move(name)) {}
  Result<ByteSink*> open(std::int32_t) override { return static_cast<ByteSink*>(&sink_); }
  Error close(std::int32_t, Error written) override;

 private:
  FdSink sink_;
  std::string name_;
};

// Names an unnamed writer's error after the file it was writing.
Error named(Error error, const std::string& name);

}  // namespace dorvask
