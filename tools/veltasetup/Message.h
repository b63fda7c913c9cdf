// A message for the user of veltasetup: what a message box shows.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

namespace veltasetup {

struct Message {
    std::string text;
    std::string caption;
    platform::MessageIcon icon;

    bool operator==(const Message&) const = default;
};

using Messages = std::vector<Message>;

inline constexpr const char* kErrorCaption = "Error!";

// printf into a std::string.
template <typename... Args>
std::string Formatted(const char* format, Args... args) {
    const int size = std::snprintf(nullptr, 0, format, args...);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

}  // namespace veltasetup
