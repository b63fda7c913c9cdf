// Reading what a cash register leaves behind after a session with the
// terminal: its operation log (one time-stamped line per event, the frames
// as "SEND -> " and "RECV <- " lines) and, when its level is 4 or more, its
// trace, whose hexadecimal dumps hold every frame's bytes. Only what the
// replay needs is read; everything else stays a plain line.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace termsim {

// A log that cannot be read; what() is "ORIGIN:LINE: message".
class LogError : public std::runtime_error {
public:
    LogError(const std::string& origin, int line, const std::string& message);
    int line() const { return line_; }

private:
    int line_;
};

struct LogEntry {
    enum class Kind {
        Sent,         // a frame the cash register sent ("SEND -> ")
        Received,     // a frame it received ("RECV <- ")
        Silence,      // nothing came within the line's time-out (a NAK follows)
        BadStart,     // a byte other than the frame's start came; value is the byte
        ShortLength,  // a frame's length field was cut; value is the bytes that came
        ShortFrame,   // the frame before this line came shorter than announced
        Other,        // any other line
    };
    Kind kind = Kind::Other;
    int line = 0;          // first line of the entry in the file
    long long millis = 0;  // local wall-clock time of the line
    std::string text;      // the payload of a frame, else the message
    unsigned value = 0;
};

struct OperationLog {
    std::string origin;
    int resolutionMillis = 1;  // 1000 for the time stamps without milliseconds
    int lines = 0;
    std::vector<LogEntry> entries;
};

// Raises LogError, naming the line, for a file that is not an operation log
// or whose lines were cut or garbled.
OperationLog ReadOperationLog(std::string_view text, const std::string& origin);

struct TraceFrame {
    bool sent = false;     // the cash register's own frame (a "SendMsg: " line before it)
    long long seconds = 0; // local wall-clock time of the dump
    int line = 0;
    std::string bytes;     // as dumped: the frame, zero bytes up to a multiple of 16
};

// The frames the trace dumped, in order.
std::vector<TraceFrame> ReadTraceFrames(std::string_view text);

}  // namespace termsim
