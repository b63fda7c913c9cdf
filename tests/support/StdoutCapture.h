// Everything the process writes to standard output (file descriptor 1)
// while the object captures it, kept in a file of its own.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "TempDir.h"

namespace testsupport {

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
        return TempDir::read(file_);
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }

    TempDir dir_;
    std::string file_;
    int saved_ = -1;
};

}  // namespace testsupport
