// The operation log: one file per operation run in the log folder, named by
// the local date and time of its first line ("YYMMDDhhmmss.log"), one
// time-stamped line per event. Every line is in the kernel when the write
// returns (one writev, no buffer of ours), so a crash of the cash register's
// process loses no line; unless the owner asks for lines to be held
// (HoldLines): then they gather in memory and go out together, and the
// owner flushes them before anything that can block for long. Used by the
// engine's thread only.
#pragma once

#include <string>
#include <string_view>

#include "log/Trace.h"
#include "platform/AppendFile.h"
#include "platform/FileReplace.h"
#include "platform/PrintfFormat.h"

class Logger {
public:
    // Time-stamp formats at the start of each line (DATETIME_FORMAT).
    enum TimeStampFormat {
        TS_COMPACT_MS = 1,  // "20220418 071734.052"
        TS_EPOCH_MS = 2,    // "1650266254052"
        // any other value: "2022/04/18 07:17:34"
    };

    // The trace receives the log's own diagnostics and its "ERROR: " lines.
    explicit Logger(ri::Trace* trace = ri::Trace::Get());
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The folder (backslashes become "/") the file is made in, the mode its
    // missing folders are made with (never with rights for other users; 0
    // gives platform::kDataFolderMode) and the time-stamp format.
    void SetPath(const std::string& folder, unsigned mode, int format);
    // A log with a name and a line form of its own (the Linux console
    // client's): the file is path, made with its folder and appended to from
    // the first line on, and every line is the seconds since 1970, " - " and
    // the text. Replaces what SetPath gave.
    void SetFile(const std::string& path);
    // Nothing is written any more (what was held still is); there is no
    // restart.
    void Stop();
    // From now on lines gather in memory and reach the file together, with
    // one write per Flush instead of one per line: an operation writes
    // dozens of lines between two waits for the terminal. The owner calls
    // Flush before anything that can block for long (a wait for the
    // terminal, for the host, for the operator), so a crash loses at most
    // the lines since the last wait; the rest are flushed when the log is
    // stopped, moved or destroyed. A line too long to be worth copying is
    // written as it stands, after the held ones.
    void HoldLines();
    // Writes the held lines, in one write; nothing when none are held.
    void Flush();
    bool IsStopped() const { return stopped_; }

    void Write(const char* format, ...) ORVAN_PRINTF_FORMAT(2, 3);
    void Write(const std::string& text);
    // One line of the label followed by the text, the same line as
    // Write(label + text) without joining them first: a frame's payload of
    // many kilobytes is written as it stands.
    void WriteLabelled(std::string_view label, const std::string& text);

    // Twelve digits YYMMDDhhmmss of the local date and time.
    static std::string GetCurrentDateTime();
    // The time stamp of a line in the given format.
    static std::string GetTimeStamp(int format);

    // Path of the log file once the first line opened it, else empty.
    const std::string& GetFileName() const { return fileName_; }
    const std::string& GetFolder() const { return folder_; }

private:
    void Open();
    // Holds one line while lines are held and the line is short enough;
    // false when it is to be written at once.
    bool Hold(std::string_view stamp, std::string_view separator, std::string_view label, std::string_view message);

    platform::AppendFile file_;
    std::string fileName_;
    std::string folder_;
    unsigned folderMode_ = platform::kDataFolderMode;
    int format_ = 0;
    std::string filePath_;  // set by SetFile: the file and the epoch-seconds line form
    ri::Trace* trace_;
    bool stopped_ = false;
    bool holding_ = false;
    std::string held_;  // whole lines, each with its "\n"
};
