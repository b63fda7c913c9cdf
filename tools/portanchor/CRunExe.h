// Runs the device tool and looks for its success text in what it prints.
#pragma once

#include <string>
#include <vector>

namespace portanchor {

class AnchorLog;

class CRunExe {
public:
    explicit CRunExe(AnchorLog& log) : log_(log) {}

    // Runs tool with the arguments (no shell) and returns 0 when its output
    // holds expected; else its exit code, or -1 when that was 0. A tool
    // that cannot be started returns its errno.
    int Execute(const std::string& tool, const std::vector<std::string>& arguments, const std::string& expected);

private:
    AnchorLog& log_;
};

}  // namespace portanchor
