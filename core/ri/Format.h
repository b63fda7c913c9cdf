// printf-style formatting into a std::string of exactly the needed length.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/PrintfFormat.h"

namespace ri {

// Measures the formatted length first, then formats; no length limit.
// A format that cannot be expanded gives an empty text.
std::string Print(const char* format, va_list args);
std::string Format(const char* format, ...) ORVAN_PRINTF_FORMAT(1, 2);

// Sleeps that long; a sleep cut short by a signal is resumed for the rest.
void Sleep(long milliseconds);

namespace Test {
// Length of a zero-terminated text shorter than 500 characters; 0 for a null
// pointer or a longer text.
int TestString(const char* text);
}  // namespace Test

}  // namespace ri
