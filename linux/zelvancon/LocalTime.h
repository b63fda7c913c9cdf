// The local date and time as strftime writes them.
#pragma once

#include <ctime>
#include <string>

namespace zelvancon {

inline std::string LocalTime(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

}  // namespace zelvancon
