// PPM frame output: the file's bytes made in stretches cut anywhere, and a
// large frame on tmpfs filled in place by several threads, with the bytes,
// the file position and the failures that writing it gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <linux/magic.h>
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "output/files/byte_sink.hpp"
#include "output/formats.hpp"
#include "support/cli_support.hpp"
#include "support/posix_stand_ins.hpp"

namespace dorvask::test {
namespace {

// Outputs of at least this many bytes are filled in place.
constexpr std::uint64_t kLarge = std::uint64_t{8} << 20;

// A memory-backed folder to write in, where the machine has one.
std::optional<std::string> tmpfs_folder() {
#ifdef _WIN32
  return {};
#else
  struct statfs status {};
  const char* folder = "/dev/shm";
  if (::statfs(folder, &status) != 0 || status.f_type != TMPFS_MAGIC || ::access(folder, W_OK) != 0) return {};
  return folder;
#endif
}

void put_file(const std::string& path, const Bytes& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

Bytes random_bytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

Palette palette_of(const Bytes& bytes) {
  Palette palette{};
  std::copy(bytes.begin(), bytes.end(), palette.begin());
  return palette;
}

// Asks for the output in stretches of random length, 1 byte and up, in a
// shuffled order, each into a heap buffer of exactly its size, so that the
// address sanitizer reports a byte written past a stretch.
class CuttingSink final : public ByteSink {
 public:
  explicit CuttingSink(std::uint32_t seed) : random_(seed) {}

  bool write(std::span<const std::uint8_t>) override { return false; }
  bool write_produced(std::uint64_t size, const Producer& produce, std::span<std::uint8_t>, unsigned) override {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches;
    for (std::uint64_t at = 0; at < size;) {
      const std::uint64_t end = std::min(size, at + 1 + random_() % 40);
      stretches.emplace_back(at, end);
      at = end;
    }
    std::shuffle(stretches.begin(), stretches.end(), random_);
    bytes_.assign(size, 0);
    for (const auto& [begin, end] : stretches) {
      const std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[end - begin]);
      produce(piece.get(), begin, end);
      std::copy(piece.get(), piece.get() + (end - begin), bytes_.begin() + static_cast<std::ptrdiff_t>(begin));
    }
    return true;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  std::mt19937 random_;
  Bytes bytes_;
};

TEST(PpmStretches, AnyCutGivesTheWholeFile) {
  struct Case {
    std::string name;
    std::uint16_t width;
    std::uint16_t height;
    std::size_t held;  // indices held; index 0 for the rest
  };
  const std::vector<Case> cases = {
      {"one pixel", 1, 1, 1},    {"all held", 37, 11, 37 * 11}, {"held part, then index 0", 37, 11, 100},
      {"nothing held", 5, 3, 0}, {"no pixels", 0, 4, 0},
  };
  Rendering rendering;
  rendering.palette = palette_of(test_palette());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes indices = random_bytes(c.held, c.width);
    Bytes all = indices;
    all.resize(std::size_t{c.width} * c.height, 0);
    const std::unique_ptr<FrameWriter> writer = make_ppm_writer(rendering, all.size());
    for (std::uint32_t seed = 0; seed < 20; ++seed) {
      CuttingSink sink(seed);
      ASSERT_FALSE(writer->write(Frame{c.width, c.height, indices, all.size() - indices.size()}, sink));
      ASSERT_EQ(sink.bytes(), ppm(c.width, c.height, all)) << "seed " << seed;
    }
  }
}

// A produced output, random bytes repeating with a period that no page or
// piece size divides, the stretches it was asked for, and whether any went
// straight into the file rather than through the scratch buffer.
class Recorder {
 public:
  static constexpr std::size_t kPeriod = 65521;

  // Bytes [begin, begin + count) of the output.
  static void make(std::uint8_t* to, std::uint64_t begin, std::uint64_t count) {
    static const Bytes period = random_bytes(kPeriod, 11);
    while (count > 0) {
      const auto at = static_cast<std::size_t>(begin % kPeriod);
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, kPeriod - at));
      std::copy(period.begin() + static_cast<std::ptrdiff_t>(at), period.begin() + static_cast<std::ptrdiff_t>(at + n),
                to);
      to += n;
      begin += n;
      count -= n;
    }
  }

  Producer producer(std::span<const std::uint8_t> scratch) {
    return [this, scratch](std::uint8_t* to, std::uint64_t begin, std::uint64_t end) {
      make(to, begin, end - begin);
      const std::lock_guard<std::mutex> lock(mutex_);
      stretches_.emplace_back(begin, end);
      if (to < scratch.data() || to >= scratch.data() + scratch.size()) in_place_ = true;
    };
  }
  // Whether the stretches cover [0, size) once each.
  bool tiled(std::uint64_t size) {
    std::sort(stretches_.begin(), stretches_.end());
    std::uint64_t at = 0;
    for (const auto& [begin, end] : stretches_) {
      if (begin != at || end <= begin) return false;
      at = end;
    }
    return at == size;
  }
  // Whether any stretch was made in the file's own pages. Which threads made
  // them is up to the scheduler: one may take every group before the others
  // start.
  bool in_place() const { return in_place_; }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches_;
  bool in_place_ = false;
};

TEST(InPlace, SameBytesAndPositionAsWriting) {
  DORVASK_POSIX_ONLY("a tmpfs at /dev/shm");
  const std::optional<std::string> folder = tmpfs_folder();
  if (!folder) GTEST_SKIP() << "no tmpfs at /dev/shm to fill files in place on";
  struct Case {
    std::string name;
    int flags;
    std::size_t before;  // bytes in the file ahead of the position
    std::size_t after;   // bytes the file holds past the position
    std::uint64_t size;
    unsigned threads;
    bool in_place;
  };
  const std::uint64_t large = kLarge + 4099;
  const std::vector<Case> cases = {
      {"write-only descriptor", O_WRONLY, 0, 0, large, 4, true},
      {"read-write, from an odd position", O_RDWR, 5, 0, large, 4, true},
      {"inside a longer file", O_WRONLY, 4099, large + 10000, large, 3, true},
      {"appending", O_WRONLY | O_APPEND, 7, 7, large, 4, false},
      {"one thread", O_WRONLY, 0, 0, large, 1, false},
      {"below the size that pays", O_WRONLY, 3, 0, kLarge - 1, 4, false},
  };
  TempDir dir(*folder);
  const std::string path = dir.at("out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes old = random_bytes(c.before + c.after, 7);
    put_file(path, old);
    const int fd = ::open(path.c_str(), c.flags | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, static_cast<off_t>(c.before), SEEK_SET), static_cast<off_t>(c.before));
    FdSink sink(fd);
    Recorder recorder;
    Bytes scratch(std::size_t{1} << 16);
    EXPECT_TRUE(sink.write_produced(c.size, recorder.producer(scratch), scratch, c.threads));
    const std::size_t start = (c.flags & O_APPEND) != 0 ? old.size() : c.before;
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(start + c.size));
    ::close(fd);

    Bytes expected(std::max<std::size_t>(old.size(), start + c.size));
    std::copy(old.begin(), old.end(), expected.begin());
    Recorder::make(expected.data() + start, 0, c.size);
    EXPECT_TRUE(read_file(path) == expected);
    EXPECT_TRUE(recorder.tiled(c.size));
    EXPECT_EQ(recorder.in_place(), c.in_place);
  }
}

TEST(InPlace, LargeFrameThroughTheCommandLine) {
  DORVASK_POSIX_ONLY("a tmpfs at /dev/shm and a file-size limit");
  const std::optional<std::string> folder = tmpfs_folder();
  if (!folder) GTEST_SKIP() << "no tmpfs at /dev/shm to fill files in place on";
  // 2048 x 1400 pixels: an 8.6 MB file, filled in place where threads are
  // to be had; written to a pipe; stopped by the file size limit.
  Bytes indices(2048 * 1400);
  Recorder::make(indices.data(), 0, indices.size());
  const Bytes whole = ppm(2048, 1400, indices);
  const std::vector<std::string> args = {"-p", "pal.col", "2048", "1400", std::to_string(indices.size()),
                                         "0",  "1",       "o00",  "in"};
  TempDir dir(*folder);
  dir.write("pal.col", test_palette());
  dir.write("in", indices);
  expect_result(dir, dir.run(args), 0, "", {{"o00", whole}});

  std::vector<std::string> to_pipe = args;
  to_pipe[7].assign(1, '-');
  const RunResult piped = dir.run(to_pipe);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_TRUE(Bytes(piped.out.begin(), piped.out.end()) == whole);

  // The file the last run wrote stays as it was; nothing of the new one
  // shows, not even its temporary file.
  RunSetup limited;
  limited.file_size_limit = 1000000;
  expect_result(dir, dir.run(args, limited), 1, "dorvask: File too large\nCan't write o00.\n", {{"o00", whole}});
}

}  // namespace
}  // namespace dorvask::test
