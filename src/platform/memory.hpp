// Memory as the system hands it out: pages, huge pages, and faulting them
// in ahead of their use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dorvask::platform {

std::size_t page_size();

// `size` bytes (a multiple of `alignment`) aligned to `alignment`, asked to
// be backed by huge pages where the system has them (only advice); nullptr
// where there is no memory. Freed by free_aligned().
void* allocate_aligned(std::size_t alignment, std::size_t size);
void free_aligned(void* bytes);

// Whether populate() does anything here: where it does not, faulting pages
// in ahead is left to the one reader or writer itself.
bool populates_pages();
// Faults in [begin, begin + size) for reading or for writing, leaving the
// bytes as they are; false where the system refuses (then they are faulted
// in as they are met).
bool populate(const std::uint8_t* begin, std::size_t size, bool for_writing);

}  // namespace dorvask::platform
