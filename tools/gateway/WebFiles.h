// The till page's files, compiled into the program (web/ in the source).
#pragma once

#include <string>
#include <string_view>

namespace gateway {

struct WebFile {
    const char* name;
    const char* type;
    std::string_view content;
};

// The file of that name; null when there is none.
const WebFile* FindWebFile(const std::string& name);

}  // namespace gateway
