#include "platform/ByteCopy.h"

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::size_t kLine = 64;
// Below this a copy is short whichever way it runs.
constexpr std::size_t kLarge = 1024;

// The destination a little past the source within a page.
bool AliasesForward(const char* to, const char* from) {
    const std::uintptr_t distance =
        (reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from)) % kPage;
    return distance != 0 && distance < kLine;
}

// From the last line to the first; each line is loaded whole before it is
// stored. The blocks must not overlap.
void CopyBackward(char* to, const char* from, std::size_t n) {
    char line[kLine];
    while (n >= kLine) {
        n -= kLine;
        std::memcpy(line, from + n, kLine);
        std::memcpy(to + n, line, kLine);
    }
    std::memcpy(to, from, n);
}

}  // namespace

void AppendBytes(std::string& bytes, const char* from, std::size_t n) {
    const std::size_t old = bytes.size();
    // The destination is known before the copy only when the string need
    // not grow; resize then keeps its bytes where they were checked.
    if (n < kLarge || bytes.capacity() - old < n || !AliasesForward(bytes.data() + old, from)) {
        bytes.append(from, n);
        return;
    }
    bytes.resize(old + n);
    CopyBackward(bytes.data() + old, from, n);
}

}  // namespace platform
