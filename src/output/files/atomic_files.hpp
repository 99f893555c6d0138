// Frame files that appear complete or not at all.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/files/byte_sink.hpp"
#include "output/files/frame_files.hpp"
#include "output/files/temp_file.hpp"

namespace dorvask {

// A file per frame under the names a run gives, each written to a
// temporary file beside its name. The files get their names only once
// every frame is written; a frame that fails removes the temporary files
// of all of them, and so does an interrupt under InterruptCleanup. A
// failed run thus leaves none of its files and no temporary one, and no
// name ever holds a half-written file; files that had the names before are
// replaced only by complete ones.
class AtomicFiles final : public FrameFiles {
 public:
  using Namer = std::function<std::string(std::int32_t)>;
  // With `make_folders`, folders missing on the way to a name are made.
  AtomicFiles(Namer name, bool make_folders) : name_(std::move(name)), make_folders_(make_folders) {}
  Result<ByteSink*> open(std::int32_t frame) override;
  Error close(std::int32_t frame, Error written) override;
  Error finish() override;

 private:
  Namer name_;
  bool make_folders_;
  std::vector<TempFile> complete_;  // waiting for finish()
  std::optional<TempFile> current_;
  std::unique_ptr<FdSink> sink_;
};

}  // namespace dorvask
