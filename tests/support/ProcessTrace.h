// The process-wide trace of a test program: registered in a folder of its
// own before the first test runs (and before anything else asks for the
// trace), at the level that writes every line, so nothing is written beside
// the test program and a test can read what was traced while it ran.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "log/Trace.h"

namespace testsupport {

using Strings = std::vector<std::string>;

inline const std::string& TracePath() {
    static TempDir folder;
    static const std::string path = [] {
        const std::string file = folder / "trace.log";
        ri::Trace::Get(file, ri::Trace::LEVEL_DEBUG6, ri::Trace::LEVEL_ERROR);
        return file;
    }();
    return path;
}

// What was traced from the object's making on: into this program's trace,
// or into the trace file named (a loaded library's "zelvan.log").
class TraceSince {
public:
    explicit TraceSince(std::string path = TracePath()) : path_(std::move(path)), start_(Size()) {}
    void Restart() { start_ = Size(); }
    std::string Text() const { return TempDir::read(path_).substr(std::min(start_, Size())); }
    bool Has(const std::string& text) const { return Text().find(text) != std::string::npos; }
    // The lines without their time stamps (day/month/year and time).
    Strings Bodies() const {
        Strings bodies;
        for (const auto& line : Lines(Text())) bodies.push_back(line.size() > 17 ? line.substr(17) : line);
        return bodies;
    }

private:
    std::size_t Size() const { return TempDir::read(path_).size(); }

    std::string path_;
    std::size_t start_;
};

namespace detail {
class TraceEnvironment : public ::testing::Environment {
public:
    void SetUp() override { TracePath(); }
};
inline ::testing::Environment* const kTraceEnvironment =
    ::testing::AddGlobalTestEnvironment(new TraceEnvironment);
}  // namespace detail

}  // namespace testsupport
