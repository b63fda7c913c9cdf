// Appending a block of bytes to a string without a needlessly slow copy.
//
// glibc copies a large block with "rep movsb", which some processors (AMD
// Zen among them) run many times slower when the destination lies a few
// bytes past the source modulo the 4 KB page: every load then seems to
// depend on a store just made (4K aliasing). glibc steers around it only
// when the two blocks overlap. A 64 KB terminal frame taken from the receive
// buffer into its payload string 13 bytes past it took 18 us instead of
// 1.2. Such a copy goes backward a cache line at a time, where no load
// follows a store to the same place in a page.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// bytes.append(from, n), the same bytes in the same place.
void AppendBytes(std::string& bytes, const char* from, std::size_t n);

}  // namespace platform
