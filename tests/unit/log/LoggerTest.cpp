/*
 * Tests Logger, which writes one operation's lines into a file named by its date and time in the
 * folder given to SetPath, stamping each line in the chosen format. Lines starting "ERROR: " are
 * also written to the Trace as errors, and every message is cut at its first zero byte. Lines
 * normally reach the file as they are written; after HoldLines they wait for Flush, Stop, a line
 * too long to hold, or the destructor. RunKilledChild checks what a SIGKILL leaves behind, and
 * Stop is final.
 */
#include "log/Logger.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LogTestUtil.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using logtest::FileLines;
using logtest::TraceBodies;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

// The files of a folder, by name.
Strings FilesIn(const fs::path& folder) {
    // A missing folder gives an empty list, so tests can check that nothing was created.
    Strings names;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    return names;
}

// A log writing into dir/logs/ with a trace of its own at the given level.
struct LogFixture {
    // With trace level 6 the trace also gets debug lines; the test built with level 0 gets only
    // error lines.
    explicit LogFixture(int format = 3, int traceLevel = 6)
        : trace(dir / "trace.log", traceLevel, -2), log(&trace) {
        log.SetPath(dir / "logs/", 0, format);
    }
    // The file name stays empty until the first line creates the file.
    Strings LogLines() const { return log.GetFileName().empty() ? Strings{} : FileLines(log.GetFileName()); }

    TempDir dir;
    ri::Trace trace;
    Logger log;
};

// Lines without their time stamps ("YYYY/MM/DD hh:mm:ss ").
Strings Bodies(const Strings& lines) {
    // Assumes format 3, or a format that falls back to it: "YYYY/MM/DD hh:mm:ss " is 20
    // characters.
    Strings bodies;
    for (const std::string& line : lines)
        bodies.push_back(line.substr(20));
    return bodies;
}

// Runs body in a child process that is then killed (no destructor, no
// flush) and gives the lines, without time stamps, of the one log file of
// the fixture's folder.
void RunKilledChild(const LogFixture& f, const std::function<void()>& body, Strings* bodies) {
    // The child writes its lines and kills itself, so no destructor, exit handler or flush runs.
    // The parent then reads what reached the file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        body();
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // This checks that the child ended by the signal, not by any normal exit that might have
    // written more.
    ASSERT_TRUE(WIFSIGNALED(status));
    // The fixture's folder must end up with exactly one log file.
    const Strings files = FilesIn(f.dir / "logs");
    ASSERT_EQ(files.size(), 1u);
    *bodies = Bodies(FileLines(f.dir / ("logs/" + files[0])));
}

TEST(LoggerFormat, TimeStampFormatsStartEachLine) {
    struct Case {
        int format;
        const char* pattern;
    };
    // Formats 0 and -7 are not among 1 to 3, and fall back to the format 3 shape.
    const Case cases[] = {
        {1, "######## ######.### SEND -> OK"},
        {2, "############# SEND -> OK"},
        {3, "####/##/## ##:##:## SEND -> OK"},
        {0, "####/##/## ##:##:## SEND -> OK"},
        {-7, "####/##/## ##:##:## SEND -> OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        LogFixture f(c.format);
        f.log.Write("SEND -> %s", "OK");
        const Strings lines = f.LogLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(logtest::Shaped(lines[0], c.pattern)) << lines[0];
    }
}

TEST(LoggerFormat, EpochStampIsTheCurrentTimeInMilliseconds) {
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // Format 2 is epoch milliseconds, so the stamp must lie between two clock readings taken
    // around it.
    const long long stamp = std::stoll(Logger::GetTimeStamp(2));
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
}

// Three Write overloads: a C string, a std::string and printf-style arguments.
TEST(LoggerFile, FirstLineCreatesOneFileNamedByItsDateAndTime) {
    LogFixture f;
    EXPECT_TRUE(FilesIn(f.dir / "logs").empty());
    const std::string before = Logger::GetCurrentDateTime();
    f.log.Write("first");
    const std::string after = Logger::GetCurrentDateTime();
    f.log.Write(std::string("second"));
    f.log.Write("third %d", 3);

    const Strings files = FilesIn(f.dir / "logs");
    ASSERT_EQ(files.size(), 1u);
    const std::string& name = files[0];
    ASSERT_TRUE(logtest::Shaped(name, "############.log")) << name;
    // The 12-digit names and GetCurrentDateTime have the same width, so string order matches time
    // order. This puts the name between the two readings.
    EXPECT_LE(before, name.substr(0, 12));
    EXPECT_GE(after, name.substr(0, 12));
    EXPECT_EQ(f.log.GetFileName(), f.dir / ("logs/" + name));

    const Strings lines = f.LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(20), "first");
    EXPECT_EQ(lines[1].substr(20), "second");
    EXPECT_EQ(lines[2].substr(20), "third 3");
}

TEST(LoggerFile, BackslashesInTheFolderBecomeSlashesAndMissingFoldersAreMade) {
    TempDir dir;
    ri::Trace trace(dir / "trace.log", 6, -2);
    Logger log(&trace);
    // Backslashes become slashes, and the missing Work and Logs folders are made by the first
    // line, not by SetPath.
    log.SetPath(dir.path().string() + "\\Work\\Logs\\", 0777, 3);
    EXPECT_EQ(log.GetFolder(), dir / "Work/Logs/");
    log.Write("x");
    EXPECT_EQ(FilesIn(dir / "Work/Logs").size(), 1u);
    const Strings trace_lines = TraceBodies(dir / "trace.log");
    EXPECT_NE(std::find(trace_lines.begin(), trace_lines.end(), " [DBG] LOG Path: " + dir / "Work/Logs/"),
              trace_lines.end());
}

TEST(LoggerFile, AnotherOperationsLogOfTheSameSecondIsKept) {
    LogFixture f;
    const std::string name = Logger::GetCurrentDateTime() + ".log";
    f.dir.write("logs/" + name, "earlier operation\n");
    f.log.Write("new");
    // Within the same second the log reuses that name and goes on after it.
    if (f.log.GetFileName() == f.dir / ("logs/" + name)) {
        const Strings lines = f.LogLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "earlier operation");
    }
}

// Only an upper-case "ERROR: " with its blank adds the "[ERR] ***" line, with the prefix removed.
// The "LOG Path" line comes after the first message because the folder is resolved when that
// message creates the file.
TEST(LoggerMessages, ErrorLinesAreMirroredToTheTraceWithoutTheirPrefix) {
    LogFixture f;
    f.log.Write("ERROR: recive message: empty");
    f.log.Write("ERROR:no blank");
    f.log.Write("error: lower case");
    const Strings lines = f.LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(20), "ERROR: recive message: empty");

    const Strings trace = TraceBodies(f.dir / "trace.log");
    EXPECT_EQ(trace, (Strings{
                         " [DBG] LogMessage: ERROR: recive message: empty",
                         " [ERR] *** recive message: empty",
                         " [DBG] LOG Path: " + f.dir / "logs/",
                         " [DBG] LogMessage: ERROR:no blank",
                         " [DBG] LogMessage: error: lower case",
                     }));
}

TEST(LoggerMessages, ErrorMirroringNeedsOnlyTheErrorLevel) {
    // Trace level 0: the error line still comes through, but none of the debug lines do.
    LogFixture f(3, 0);
    f.log.Write("ERROR: %s", "port closed");
    EXPECT_EQ(TraceBodies(f.dir / "trace.log"), Strings{" [ERR] *** port closed"});
}

TEST(LoggerMessages, MessageIsCutAtItsFirstZeroByte) {
    LogFixture f;
    f.log.Write(std::string("RECV <- ab\0cd", 13));
    // %c with 0 puts a zero byte into the formatted text, so "right" is dropped.
    f.log.Write("%s%c%s", "left", 0, "right");
    f.log.WriteLabelled("SEND -> ", std::string("ef\0gh", 5));
    const Strings lines = f.LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(20), "RECV <- ab");
    EXPECT_EQ(lines[1].substr(20), "left");
    EXPECT_EQ(lines[2].substr(20), "SEND -> ef");
}

// A line is in the file as soon as it is written: a process killed right
// after it (no destructor, no flush) loses none, however long the line.
TEST(LoggerMessages, LinesOutliveAProcessKilledRightAfterThem) {
    LogFixture f;
    // The line is long enough to need more than one small buffer, and it must still arrive whole.
    const std::string big(65535, 'p');
    Strings bodies;
    ASSERT_NO_FATAL_FAILURE(RunKilledChild(
        f,
        [&f, &big] {
            f.log.WriteLabelled("RECV <- ", big);
            f.log.Write("short");
        },
        &bodies));
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0], "RECV <- " + big);
    EXPECT_EQ(bodies[1], "short");
}

// Held lines reach the file together at Flush, and before anything that
// ends or moves the log; a line too long to copy is written at once, after
// the held ones, so the order stays.
TEST(LoggerHeldLines, ReachTheFileInOrderAtFlushStopAndEnd) {
    // 8000 characters counts as too long to hold, so it goes out at once, after the held "c".
    const std::string longLine(8000, 'L');
    struct Step {
        const char* what;
        std::function<void(Logger&)> act;
        Strings expected;  // the file's lines afterwards, without time stamps
    };
    const Step steps[] = {
        {"held", [](Logger& log) { log.Write("a"); log.Write("b"); }, {}},
        {"flushed", [](Logger& log) { log.Flush(); }, {"a", "b"}},
        {"flushed again", [](Logger& log) { log.Flush(); }, {"a", "b"}},
        {"long line", [&](Logger& log) { log.Write("c"); log.WriteLabelled("RECV <- ", longLine); },
         {"a", "b", "c", "RECV <- " + longLine}},
        {"stopped", [](Logger& log) { log.Write("d"); log.Stop(); log.Write("e"); log.Flush(); },
         {"a", "b", "c", "RECV <- " + longLine, "d"}},
    };
    LogFixture f;
    f.log.HoldLines();
    for (const Step& step : steps) {
        step.act(f.log);
        EXPECT_EQ(Bodies(f.LogLines()), step.expected) << step.what;
    }

    // Destroyed with lines held: they are written.
    TempDir dir;
    std::string name;
    {
        // A Logger without a trace; its destructor must write the held "last".
        Logger log(nullptr);
        log.SetPath(dir / "logs/", 0, 3);
        log.HoldLines();
        log.Write("last");
        name = log.GetFileName();
        // The file name is known while the line is still held, but the file has no lines until the
        // log is destroyed.
        EXPECT_TRUE(FileLines(name).empty());
    }
    ASSERT_EQ(FileLines(name).size(), 1u);
    EXPECT_EQ(FileLines(name)[0].substr(20), "last");
}

// What a crash may lose of held lines: only those since the last Flush.
TEST(LoggerHeldLines, AProcessKilledLosesOnlyTheLinesSinceTheLastFlush) {
    LogFixture f;
    Strings bodies;
    ASSERT_NO_FATAL_FAILURE(RunKilledChild(
        f,
        [&f] {
            // Held lines are written by Flush only, so the kill loses "lost" and keeps the two
            // flushed lines.
            f.log.HoldLines();
            f.log.Write("kept 1");
            f.log.Write("kept 2");
            f.log.Flush();
            f.log.Write("lost");
        },
        &bodies));
    EXPECT_EQ(bodies, (Strings{"kept 1", "kept 2"}));
}

TEST(LoggerMessages, EightBitBytesAreKeptAsTheyAre) {
    LogFixture f;
    // The 8-bit bytes must reach the file byte for byte, with no recoding.
    const std::string cp1251 = "\xCF\xE8\xED-\xEF\xE0\xE4";
    f.log.Write(cp1251);
    ASSERT_EQ(f.LogLines().size(), 1u);
    EXPECT_EQ(f.LogLines()[0].substr(20), cp1251);
}

TEST(LoggerStop, StoppedLogCreatesNothing) {
    LogFixture f;
    // Stopped before any line: no folder, no file name, and not even the ERROR line reaches the
    // trace, so no trace file appears.
    f.log.Stop();
    EXPECT_TRUE(f.log.IsStopped());
    f.log.Write("never");
    f.log.Write(std::string("ERROR: never"));
    EXPECT_FALSE(fs::exists(f.dir / "logs"));
    EXPECT_TRUE(f.log.GetFileName().empty());
    EXPECT_FALSE(fs::exists(f.dir / "trace.log"));
}

TEST(LoggerStop, StopIsFinalForAnOpenLog) {
    LogFixture f;
    f.log.Write("before");
    f.log.Stop();
    f.log.Write("after");
    // After Stop, a new path neither opens a file nor makes its folder.
    f.log.SetPath(f.dir / "other/", 0, 1);
    f.log.Write("after a new path");
    EXPECT_EQ(f.LogLines().size(), 1u);
    EXPECT_FALSE(fs::exists(f.dir / "other"));
}

TEST(LoggerFailure, FolderThatCannotBeMadeIsReportedAndLinesAreLost) {
    TempDir dir;
    // A plain file named "blocker" stands where the log folder's parent should be, so the folder
    // cannot be made.
    dir.write("blocker", "a file where a folder should be");
    ri::Trace trace(dir / "trace.log", 0, -2);
    Logger log(&trace);
    log.SetPath(dir / "blocker/logs/", 0, 3);
    log.Write("lost");
    EXPECT_TRUE(log.GetFileName().empty());
    // The failure reaches the trace at level 0 as an error. The blocking file is left unchanged,
    // and no file name is set.
    EXPECT_EQ(TraceBodies(dir / "trace.log"),
              Strings{" [ERR] *** cann't create folder for logs: [" + dir / "blocker/logs/" + "]"});
    EXPECT_EQ(TempDir::read(dir / "blocker"), "a file where a folder should be");
}

TEST(LoggerFailure, WorksWithoutATrace) {
    TempDir dir;
    // Without a trace, an ERROR line is still written to the file; only the mirroring has nowhere
    // to go.
    Logger log(nullptr);
    log.SetPath(dir / "logs/", 0, 2);
    log.Write("ERROR: no trace");
    EXPECT_EQ(FileLines(log.GetFileName()).size(), 1u);
}

}  // namespace
