// Reading one result tag through ZelvanGet the way termprobe always has: a
// 1024-byte buffer; a value that does not fit, a failure or a value whose
// first byte is zero all read as the empty text.
#pragma once

#include <string>

#include "orvan/Dorvix.h"

namespace termprobe {

inline std::string ReadTag(decltype(&::ZelvanGet) get, ZelvanHandle handle, const char* name) {
    char buffer[1024] = {};
    const int n = get(handle, name, buffer, int(sizeof buffer));
    return n > 0 && buffer[0] != '\0' ? std::string(buffer, std::size_t(n)) : std::string();
}

}  // namespace termprobe
