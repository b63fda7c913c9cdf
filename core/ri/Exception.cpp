/*
 * Builds ri::Exception messages with printf rules through Print, throws them from Test::Assert,
 * and turns short byte runs into hex for logs.
 */
#include "ri/Exception.h"

#include "ri/Conv.h"
#include "ri/Format.h"

#include <cstdarg>

namespace ri {

Exception::Exception(const char* format, ...) : std::runtime_error(std::string()) {
    va_list args;
    va_start(args, format);
    std::string message = Print(format, args);
    va_end(args);
    // The message only exists after va_start in the body, so the base is built empty and then
    // overwritten; code_ keeps its value.
    static_cast<std::runtime_error&>(*this) = std::runtime_error(message);
}

Exception::Exception(long code, const char* format, ...) : std::runtime_error(std::string()), code_(code) {
    va_list args;
    va_start(args, format);
    std::string message = Print(format, args);
    va_end(args);
    static_cast<std::runtime_error&>(*this) = std::runtime_error(message);
}

Exception::Exception(long code, std::string message) : std::runtime_error(message), code_(code) {}

namespace Test {

void Assert(bool failed, const std::string& message, long code) {
    if (failed)
        throw Exception(code, "%s", message.c_str());
}

}  // namespace Test

namespace Log {

std::string WriteHex(const char* data, int length) {
    if (!data || length <= 0 || length > 1024)
        return {};
    return Conv::HEX::ToString(std::string(data, static_cast<size_t>(length)));
}

std::string WriteHex(const unsigned char* data, int length) {
    return WriteHex(reinterpret_cast<const char*>(data), length);
}

std::string WriteHex(const std::string& data) {
    // Checked before narrowing to int, so a size beyond the int range cannot wrap into an accepted
    // length.
    if (data.size() > 1024)
        return {};
    return WriteHex(data.data(), static_cast<int>(data.size()));
}

}  // namespace Log

}  // namespace ri
