// A file cut short by another process while it is mapped: past its new end
// the mapping reads as zero bytes, and writes there are lost, instead of the
// process ending with SIGBUS.
#ifdef _WIN32
#include <gtest/gtest.h>

// Windows cannot cut short a file another process has mapped, so there is
// nothing to guard against.
TEST(MappingGuard, PosixOnly) { GTEST_SKIP() << "POSIX only: SIGBUS from a mapped file cut short"; }
#else
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/byte_buffer.hpp"
#include "platform/mapping_guard.hpp"

namespace dorvask {
namespace {

constexpr std::size_t kFileBytes = std::size_t{1} << 20;
constexpr std::size_t kKeptBytes = 4096;

// A file of kFileBytes bytes of 0xAB, unlinked at once.
int temporary_file() {
  std::string name = ::testing::TempDir() + "dorvask_mapping_XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return fd;
  ::unlink(name.c_str());
  const std::vector<std::uint8_t> bytes(kFileBytes, 0xAB);
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
  return fd;
}

TEST(MappingGuard, ReadsPastANewEndAsZero) {
  const int fd = temporary_file();
  ASSERT_GE(fd, 0);
  {
    const MappedBytes mapped = MappedBytes::map(fd, 0, kFileBytes);
    ASSERT_TRUE(mapped);
    ASSERT_EQ(::ftruncate(fd, kKeptBytes), 0);
    const std::span<const std::uint8_t> bytes = mapped.bytes();
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[kKeptBytes - 1], 0xAB);
    EXPECT_EQ(bytes[kKeptBytes], 0);
    EXPECT_EQ(bytes[kFileBytes / 2], 0);
    EXPECT_EQ(bytes[kFileBytes - 1], 0);
  }
  ::close(fd);
}

TEST(MappingGuard, WritesPastANewEndAreLost) {
  const int fd = temporary_file();
  ASSERT_GE(fd, 0);
  void* mapped = ::mmap(nullptr, kFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  ASSERT_TRUE(platform::guard_mapping(mapped, kFileBytes));
  ASSERT_EQ(::ftruncate(fd, kKeptBytes), 0);
  auto* bytes = static_cast<volatile std::uint8_t*>(mapped);
  bytes[0] = 1;
  bytes[kFileBytes - 1] = 2;
  EXPECT_EQ(bytes[kFileBytes - 1], 2);
  platform::unguard_mapping(mapped);
  ::munmap(mapped, kFileBytes);
  EXPECT_EQ(::lseek(fd, 0, SEEK_END), static_cast<off_t>(kKeptBytes));
  std::uint8_t first = 0;
  EXPECT_EQ(::pread(fd, &first, 1, 0), 1);
  EXPECT_EQ(first, 1);
  ::close(fd);
}

TEST(MappingGuard, OtherBusErrorsStillEndTheProcess) {
  EXPECT_EXIT(
      {
        // The handler is in place, for some other range.
        static const std::uint8_t elsewhere[64] = {};
        if (!platform::guard_mapping(elsewhere, sizeof elsewhere)) std::_Exit(3);
        const int fd = temporary_file();
        void* mapped = ::mmap(nullptr, kFileBytes, PROT_READ, MAP_SHARED, fd, 0);
        if (::ftruncate(fd, 0) != 0) std::_Exit(3);
        std::_Exit(static_cast<volatile std::uint8_t*>(mapped)[kFileBytes - 1]);
      },
      ::testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
}  // namespace dorvask
#endif
