// The broken-down local time of a moment, safe to call from any thread.
#pragma once

#include <ctime>

namespace platform {

inline std::tm LocalTime(std::time_t moment) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &moment);
#else
    localtime_r(&moment, &local);
#endif
    return local;
}

}  // namespace platform
