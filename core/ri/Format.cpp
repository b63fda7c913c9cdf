#include "ri/Format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace ri {

std::string Print(const char* format, va_list args) {
    if (!format)
        return {};
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0)
        return {};
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    va_list fill;
    va_copy(fill, args);
    const int written = std::vsnprintf(buffer.data(), buffer.size(), format, fill);
    va_end(fill);
    if (written < 0)
        return {};
    // "%c" with a zero byte is kept: the text is exactly what was formatted.
    return std::string(buffer.data(), static_cast<size_t>(written < length ? written : length));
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
    timespec rest{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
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
