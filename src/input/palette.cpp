#include "input/palette.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dorvask {

namespace {

constexpr off_t kPlainSize = 768;
constexpr off_t kPrefixedSize = 776;
constexpr off_t kPrefixLength = 8;

}  // namespace

void load_palette(const char* path, Palette& palette) {
  // The size decides the layout, so it is learnt before the file is opened.
  struct stat status {};
  if (::stat(path, &status) != 0) fail(system_error_line("fennalux"));

  const off_t size = status.st_size;
  if (size != kPlainSize && size != kPrefixedSize) {
    fail(format_message("Palette file %s is not 768 or 776 bytes.\n", path));
  }

  const int descriptor = ::open(path, O_RDONLY);
  if (descriptor < 0) fail(format_message("Can't open palette file %s.\n", path));

  // A file shortened since the size query is caught by the read below.
  if (size == kPrefixedSize) (void)::lseek(descriptor, kPrefixLength, SEEK_SET);

  const ssize_t got = ::read(descriptor, palette.data(), palette.size());
  if (got != static_cast<ssize_t>(palette.size())) {
    std::string message = format_message("Palette file %s is not 768 bytes.\n", path);
    ::close(descriptor);
    fail(std::move(message));
  }
  ::close(descriptor);
}

}  // namespace dorvask
