// Helpers for the log tests: reading written lines, removing time stamps.
#pragma once

#include <string>
#include <vector>

#include "TempDir.h"

namespace logtest {

using testsupport::Lines;

inline std::vector<std::string> FileLines(const std::string& path) {
    return Lines(testsupport::TempDir::read(path));
}

// Whether text has the shape given: "#" stands for one decimal digit, any
// other character for itself.
inline bool Shaped(const std::string& text, const std::string& shape) {
    if (text.size() != shape.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == '#' ? !digit : text[i] != shape[i])
            return false;
    }
    return true;
}

// A trace line without its "dd/mm/yy hh:mm:ss" stamp; "<bad stamp>" when the
// line does not start with one.
inline std::string TraceBody(const std::string& line) {
    if (!Shaped(line.substr(0, 17), "##/##/## ##:##:##"))
        return "<bad stamp>" + line;
    return line.substr(17);
}

inline std::vector<std::string> TraceBodies(const std::string& path) {
    std::vector<std::string> bodies;
    for (const auto& line : FileLines(path))
        bodies.push_back(line.empty() ? line : TraceBody(line));
    return bodies;
}

}  // namespace logtest
