// Upper- and lower-casing of text byte by byte with the C library's
// functions, in the process's locale as its host set it (the C locale
// unless a program chose another): the one helper for it in the tree.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace platform {

inline std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

inline std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace platform
