// Mappings of files that another process may cut short while they are
// mapped (POSIX systems; Windows refuses to cut short a mapped file). An access to a page past a file's new end raises
// SIGBUS, which would end the process. Within a guarded range, the handler puts a page of zero bytes where the file's
// page was and the access goes on: what a reader then sees past the new end is zero bytes, the same as past the end of
// any input that delivers less than it said, and what a writer puts there is lost with the part of the file that was
// cut off.
#pragma once

#include <cstddef>

namespace dorvask::platform {

// While a range is guarded, SIGBUS on it is absorbed as above; a SIGBUS
// anywhere else still ends the process. Guarding fails (returns false) only
// when every slot is taken; the range is then mapped unguarded.
bool guard_mapping(const void* begin, std::size_t length);
void unguard_mapping(const void* begin);

}  // namespace dorvask::platform
