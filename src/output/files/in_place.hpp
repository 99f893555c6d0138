// Filling the next bytes of a file in memory through a shared mapping of it,
// from several threads at once.
//
// On a memory-backed file system (tmpfs) each page written costs the kernel
// an allocation that write() makes one page at a time, under the file's
// lock: for a large file that is most of the time. Pages faulted in through
// a mapping are allocated under finer locks, so several threads allocate
// them side by side, and the bytes are made where they stay instead of being
// copied there. Another process cutting the file short while it is filled
// loses what lies past the new end, as with write() (core/mapping_guard.hpp).
#pragma once

#include <cstdint>

#include "output/files/byte_sink.hpp"

namespace dorvask {

// Writes the `size` bytes that `produce` makes into `fd` at its position,
// as write() would, and moves the position past them. Returns false, with
// the file no longer than it was and its position unchanged, where filling
// in place does not pay (too few bytes or threads, a descriptor that is no
// regular file on tmpfs or that appends) or where the system refuses any
// step; the caller then writes the bytes itself.
bool fill_in_place(int fd, std::uint64_t size, const Producer& produce, unsigned threads);

}  // namespace dorvask
