// Console output of termprobe: every text goes out at once, so what the
// worker thread's dialogs and the main thread print never waits in a buffer.
#pragma once

#include <cstdio>
#include <string_view>

namespace termprobe {

inline void Print(std::FILE* out, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

}  // namespace termprobe
