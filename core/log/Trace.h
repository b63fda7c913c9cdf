// The process-wide diagnostic trace ("zelvan.log" beside the library): one
// file per named trace, eight levels, optional console echo and UTF-8 output.
// Writing never throws and never reports failure. Each trace has its own
// lock, so lines from several threads never interleave within a line.
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>

#include "platform/PrintfFormat.h"

namespace ri {

class Trace {
public:
    enum Level {
        LEVEL_FATAL = -1,
        LEVEL_ERROR = 0,
        LEVEL_WARNING = 1,
        LEVEL_INFO = 2,
        LEVEL_DEBUG = 3,
        LEVEL_DEBUG4 = 4,
        LEVEL_DEBUG5 = 5,
        LEVEL_DEBUG6 = 6,
    };

    // Finds (by substring of the registered name) or creates a named trace.
    // console < 0 means the same as level. Null when it cannot be created.
    static Trace* Get(const std::string& name, int level, int console);
    // The trace every class uses: the first registered one in name order, or
    // a default "tmp.log" trace beside the library (level 2, console 2).
    static Trace* Get();

    void SetEncoding(const std::string& encoding);
    int GetLogType() const { return level_; }
    // Whether lines of this level are written: callers test it before they
    // build costly arguments (masked payloads) for a debug line.
    bool Enabled(int messageLevel) const { return level_ >= messageLevel; }
    int GetConsoleLevel() const { return console_; }
    const std::string& GetPath() const { return path_; }

    // The debug levels test the level before formatting anything.
    void Debug6(const char* format, ...) ORVAN_PRINTF_FORMAT(2, 3);
    void Debug5(const char* format, ...) ORVAN_PRINTF_FORMAT(2, 3);
    void Debug4(const char* format, ...) ORVAN_PRINTF_FORMAT(2, 3);
    void Debug(const char* format, ...) ORVAN_PRINTF_FORMAT(2, 3);
    void Info(const char* format, ...) ORVAN_PRINTF_FORMAT(2, 3);
    void Warning(const char* format, ...) ORVAN_PRINTF_FORMAT(2, 3);
    void Error(const char* format, ...) ORVAN_PRINTF_FORMAT(2, 3);
    void Fatal(const char* format, ...) ORVAN_PRINTF_FORMAT(2, 3);

    void WriteLogString(int messageLevel, const std::string& text);
    // A line without level prefix; the count of leading "[" is its level.
    void Write(const char* format, ...) ORVAN_PRINTF_FORMAT(2, 3);
    // Hex and character dump in 16-byte lines at Debug4, then an empty line.
    void Dump(const std::string& bytes);

    Trace(const std::string& path, int level, int console);

private:
    void WriteFormatted(int messageLevel, const char* format, va_list args);
    // Converts, echoes and appends one finished line; the caller holds lock_.
    void Emit(const std::string& line, bool echo);

    std::mutex lock_;
    std::string path_;
    std::string encoding_;
    int level_;
    int console_;
};

}  // namespace ri
