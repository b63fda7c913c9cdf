#include "ri/Format.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace ri {

std::string Print(const char* format, va_list args) {
    if (!format)
        return {};
    // Most texts fit a small buffer, so they are formatted once; longer ones
    // are formatted again into a buffer of the measured length.
    char small[256];
    va_list first;
    va_copy(first, args);
    const int length = std::vsnprintf(small, sizeof small, format, first);
    va_end(first);
    if (length < 0)
        return {};
    if (static_cast<size_t>(length) < sizeof small)
        return std::string(small, static_cast<size_t>(length));  // "%c" with a zero byte is kept
    std::string text(static_cast<size_t>(length), '\0');
    va_list fill;
    va_copy(fill, args);
    const int written = std::vsnprintf(text.data(), text.size() + 1, format, fill);
    va_end(fill);
    if (written < 0)
        return {};
    text.resize(static_cast<size_t>(written < length ? written : length));
    return text;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Print(format, args);
    va_end(args);
    return text;
}

void Sleep(long milliseconds) {
    if (milliseconds <= 0)
        return;
    // Resumed when a signal cuts it short.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace Test {

int TestString(const char* text) {
    if (!text)
        return 0;
    const size_t length = strnlen(text, 500);
    return length < 500 ? static_cast<int>(length) : 0;
}

}  // namespace Test

}  // namespace ri
