// The one exception type of the core library: a formatted message and a code.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/PrintfFormat.h"

namespace ri {

class Exception : public std::runtime_error {
public:
    // Message built with printf rules; the code is 0.
    explicit Exception(const char* format, ...) ORVAN_PRINTF_FORMAT(2, 3);
    Exception(long code, const char* format, ...) ORVAN_PRINTF_FORMAT(3, 4);

    std::string What() const { return what(); }
    long Error() const { return code_; }

private:
    Exception(long code, std::string message);
    long code_ = 0;
};

namespace Test {
// Raises ri::Exception(code, message) when the condition is true: callers pass
// the failure itself as the condition.
void Assert(bool failed, const std::string& message, long code);
}  // namespace Test

namespace Log {
// Two upper-case hex digits a byte, no separator; empty for more than 1024 bytes.
std::string WriteHex(const char* data, int length);
std::string WriteHex(const unsigned char* data, int length);
std::string WriteHex(const std::string& data);
}  // namespace Log

}  // namespace ri
