// Helpers for the log tests: reading written lines, removing time stamps,
// capturing what the process prints on standard output.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TempDir.h"

namespace logtest {

// The lines of a file without their "\n"; a final line feed ends the last line.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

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

// Redirects standard output into a file for the life of the object.
class StdoutCapture {
public:
    StdoutCapture() : file_(dir_ / "stdout.txt") {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        FILE* target = std::fopen(file_.c_str(), "w");
        dup2(fileno(target), STDOUT_FILENO);
        std::fclose(target);
    }
    ~StdoutCapture() { Restore(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Stops capturing and gives what was printed.
    std::string Take() {
        Restore();
        return testsupport::TempDir::read(file_);
    }

private:
    void Restore() {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }

    testsupport::TempDir dir_;
    std::string file_;
    int saved_ = -1;
};

}  // namespace logtest
