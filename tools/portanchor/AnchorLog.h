// The trace log of portanchor (where: PathFor below). A file larger than 2,000,000 bytes at start is moved
// aside to "<name>_bac.log" and a new one begun; otherwise lines are
// appended. One writer thread takes queued lines, so a caller never waits
// for the disk.
//
// Line: "MM/DD/YYYY hh:mm:ss.mmm  LL  MODULE          |     | text" (local
// time, level of width 2, module left-aligned in 15 columns, then the
// indent "    | "). Every message of the program has level 6 and is written
// only when the threshold is 6 or more. The threshold is the DWORD value
// "LogLevel" of the portanchor key (0 when missing, so by default the file is
// opened but stays empty).
//
// Thread model: Write may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace portanchor {

class AnchorLog {
public:
    static constexpr std::uintmax_t kRotateSize = 2000000;
    static constexpr int kMessageLevel = 6;

    // The log file of a program file: beside a program that keeps its data
    // beside it (a copy in a folder of its own, the build folder), the
    // program's path with ".log" for its extension; for an installed
    // program (its data in the installation's data folder) "portanchor.log"
    // in the installation's log folder (platform/InstalledFolders.h), so
    // /usr/bin/portanchor logs to /var/log/orvan/portanchor.log.
    static std::string PathFor(const std::string& program);

    // Opens (and when too large, rotates) the file and starts the writer.
    AnchorLog(std::string path, int threshold);
    ~AnchorLog();
    AnchorLog(const AnchorLog&) = delete;
    AnchorLog& operator=(const AnchorLog&) = delete;

    void Write(const std::string& module, const std::string& text);
    // Writes what is queued and ends the writer; later lines are dropped.
    void Close();

    const std::string& Path() const { return path_; }

    // "Enter>>>> name" now and "Leave<<<< name" when the scope ends.
    class Scope {
    public:
        Scope(AnchorLog& log, std::string name);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        AnchorLog& log_;
        std::string name_;
    };

    // One formatted line (without its line feed), for the given local time.
    static std::string FormatLine(const std::tm& time, int milliseconds, int level, const std::string& module,
                                  const std::string& text);

private:
    void Run();

    std::string path_;
    int threshold_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    bool closing_ = false;
    std::thread writer_;
};

}  // namespace portanchor
