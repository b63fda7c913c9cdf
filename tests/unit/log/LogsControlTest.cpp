/*
 * Tests the clean-up that deletes log files by age, by count and by total size. MakeFiles writes
 * real files into a temporary folder and builds the listing keyed by creation second that
 * LogsControl takes, with every time measured back from kNow. Each case runs LogsControl and then
 * compares the sorted names left on disk and the trace lines, which Debug prefixes as TraceBodies
 * returns them. The folder tests use the overload that reads the folder itself. The last test
 * calls LogsControlAfterOperation on two folders to check that a folder is cleaned at most once
 * per interval.
 */
#include "log/LogsControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <filesystem>
#include <string>
#include <vector>

#include "LogTestUtil.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using logtest::TraceBodies;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

// Ages in days are multiples of this: 7 * kDay is 604800 seconds.
constexpr int64_t kDay = 86400;
constexpr int64_t kNow = 1700000000;  // a fixed "now" for the listings below

struct FileAt {
    std::string name;
    // The creation time becomes kNow - age, so an age of 60 gives 1699999940.
    int64_t age;  // seconds before kNow
    size_t size;
};

// Makes the files and the listing the clean-up works on: real files, with
// creation times chosen by the test (the file system's own cannot be set).
std::map<int64_t, ri::File::Property> MakeFiles(const TempDir& dir, const std::vector<FileAt>& made) {
    // Keyed by creation second, so two files with equal ages collapse into one entry. Each test
    // therefore gives every file its own age.
    std::map<int64_t, ri::File::Property> files;
    for (const auto& file : made) {
        dir.write(file.name, std::string(file.size, 'x'));
        ri::File::Property property;
        property.name = file.name;
        // The cast keeps only 32 bits of the size. Every size used here fits in them.
        property.sizeLow = static_cast<uint32_t>(file.size);
        property.created = kNow - file.age;
        // A later file with the same creation second replaces the earlier entry.
        files[property.created] = property;
    }
    return files;
}

// Leaves out trace.log, which most tests write into the same folder. Sorting makes the comparison
// independent of directory order.
Strings Remaining(const TempDir& dir) {
    Strings names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename() != "trace.log")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Names f00, f01, ... from the oldest (one minute apart) to the newest.
std::vector<FileAt> Numbered(int count, size_t size = 10) {
    std::vector<FileAt> made;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "f%02d", i);
        // For count 12, f00 is 720 seconds old and f11 is 60, so a lower number means an older
        // file.
        made.push_back({name, int64_t(count - i) * 60, size});
    }
    return made;
}

// The range is half-open: NumberedNames(2, 12) gives f02 to f11, the ten newest of Numbered(12).
Strings NumberedNames(int from, int to) {
    Strings names;
    for (int i = from; i < to; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "f%02d", i);
        names.push_back(name);
    }
    return names;
}

// Expected lines as TraceBodies returns them after the timestamp: a leading space and the debug
// prefix.
Strings Debug(const Strings& messages) {
    Strings lines;
    for (const auto& message : messages)
        lines.push_back(" [DBG] " + message);
    return lines;
}

TEST(LogsControlRules, TableOfLimits) {
    constexpr size_t KB = 1024;
    struct Case {
        const char* what;
        std::vector<FileAt> files;
        long days, count, megabytes;
        Strings remaining;
        Strings trace;
    };
    // In the first size case, 600K + 300K + 300K is 1200K, which is above 1024K. Deleting the
    // oldest file (600K) leaves 600K, so the rule stops there. In the "exactly" case, 512K + 512K
    // is 1024K and nothing goes, because only a total above the limit deletes. The days rule logs
    // its removal count after its end line; count and size log theirs before.
    const Case cases[] = {
        {"days above five years act as five years",
         {{"older", 1826 * kDay, 1}, {"limit", 1825 * kDay, 1}, {"younger", 1824 * kDay, 1}, {"new", 0, 1}},
         3000, 0, 0,
         {"new", "younger"},
         {"*** clear by days: 1825", "*** clear by days end", "*** files removed by days: [2]"}},
        {"days: a file exactly at the limit goes, nothing newer",
         {{"a", 7 * kDay + 1, 1}, {"b", 7 * kDay, 1}, {"c", 7 * kDay - 1, 1}},
         7, 0, 0,
         {"c"},
         {"*** clear by days: 7", "*** clear by days end", "*** files removed by days: [2]"}},
        {"days with nothing old enough",
         {{"a", kDay, 1}, {"b", 0, 1}},
         5, 0, 0,
         {"a", "b"},
         {"*** clear by days: 5", "*** clear by days end"}},
        {"days with an empty folder write nothing",
         {},
         5, 0, 0,
         {},
         {}},
        {"ten files allowed, twelve there: the two oldest go",
         Numbered(12),
         0, 10, 0,
         NumberedNames(2, 12),
         {"*** clear by count: 10", "*** files removed by count: [2]", "*** clear by count end"}},
        {"count not exceeded",
         Numbered(12),
         0, 12, 0,
         NumberedNames(0, 12),
         {}},
        {"one megabyte with 600K, 300K, 300K: only the 600K file goes",
         {{"big", 300, 600 * KB}, {"mid", 200, 300 * KB}, {"small", 100, 300 * KB}},
         0, 0, 1,
         {"mid", "small"},
         {"*** clear by size: 1", "*** files removed by size: [1]", "*** clear by size end"}},
        {"under the size limit",
         {{"a", 300, 600 * KB}, {"b", 200, 300 * KB}},
         0, 0, 1,
         {"a", "b"},
         {"*** clear by size: 1", "*** clear by size end"}},
        {"exactly the size limit",
         {{"a", 300, 512 * KB}, {"b", 200, 512 * KB}},
         0, 0, 1,
         {"a", "b"},
         {"*** clear by size: 1", "*** clear by size end"}},
        {"size: deleting goes on until the total is below the limit",
         {{"a", 300, 100 * KB}, {"b", 200, 512 * KB}, {"c", 100, 512 * KB}},
         0, 0, 1,
         {"c"},
         {"*** clear by size: 1", "*** files removed by size: [2]", "*** clear by size end"}},
        {"one file bigger than the limit goes too",
         {{"huge", 100, 1100 * KB}},
         0, 0, 1,
         {},
         {"*** clear by size: 1", "*** files removed by size: [1]", "*** clear by size end"}},
        {"very large size limits keep everything",
         {{"a", 300, 600 * KB}},
         0, 0, 1L << 50,
         {"a"},
         {"*** clear by size: " + std::to_string(1L << 50), "*** clear by size end"}},
        {"rules one after another: days, then count, then size",
         {{"old", 40 * kDay, 10},
          {"f1", 500, 400 * KB},
          {"f2", 400, 400 * KB},
          {"f3", 300, 400 * KB},
          {"f4", 200, 400 * KB},
          {"f5", 100, 400 * KB}},
         30, 4, 1,
         {"f4", "f5"},
         {"*** clear by days: 30", "*** clear by days end", "*** files removed by days: [1]",
          "*** clear by count: 4", "*** files removed by count: [1]", "*** clear by count end",
          "*** clear by size: 1", "*** files removed by size: [2]", "*** clear by size end"}},
        {"zero and negative limits switch the rules off",
         Numbered(3),
         -1, 0, -5,
         NumberedNames(0, 3),
         {}},
    };
    // Every case gets a fresh folder and trace, so no case sees another's files or lines.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Level 4 lets the debug lines through. Console level -2 keeps them off stdout.
        ri::Trace trace(dir / "trace.log", 4, -2);
        // kNow stands in for the clock, so each age is measured exactly against it.
        LogsControl(MakeFiles(dir, c.files), dir.path().string(), c.days, c.count, c.megabytes, &trace, kNow);
        EXPECT_EQ(Remaining(dir), c.remaining);
        EXPECT_EQ(TraceBodies(dir / "trace.log"), Debug(c.trace));
    }
}

TEST(LogsControlRules, FilesThatCannotBeDeletedStayAndAreNotCounted) {
    TempDir dir;
    ri::Trace trace(dir / "trace.log", 4, -2);
    auto files = MakeFiles(dir, {{"a", 10 * kDay, 1}, {"b", 9 * kDay, 1}, {"c", 0, 1}});
    // Listed, but already gone by the time of deletion.
    ri::File::Property vanished;
    vanished.name = "vanished";
    vanished.created = kNow - 11 * kDay;
    // The oldest entry has no file on disk at all.
    files[vanished.created] = vanished;
    // A folder under a file's name cannot be deleted as a file.
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "sub/inner");
    ri::File::Property folder;
    folder.name = "sub";
    folder.created = kNow - 12 * kDay;
    // The folder is older than the limit but holds a subfolder, so it cannot be removed as a file.
    files[folder.created] = folder;

    // With a limit of 2 days, a, b, vanished and sub are all too old. Only a and b are deleted, so
    // the trace reports 2.
    LogsControl(files, dir.dir(), 2, 0, 0, &trace, kNow);
    EXPECT_EQ(Remaining(dir), (Strings{"c", "sub"}));
    EXPECT_TRUE(fs::exists(dir / "sub/inner"));
    EXPECT_EQ(TraceBodies(dir / "trace.log"),
              Debug({"*** clear by days: 2", "*** clear by days end", "*** files removed by days: [2]"}));
}

TEST(LogsControlRules, TheLogFileInUseStays) {
    constexpr size_t KB = 1024;
    // A bare name, a POSIX path and a Windows path all end in current.log. The file is kept in
    // each case.
    for (const std::string inUse : {"current.log", "/elsewhere/current.log", "C:\\Work\\Logs\\current.log"}) {
        SCOPED_TRACE(inUse);
        TempDir dir;
        ri::Trace trace(dir / "trace.log", 4, -2);
        auto files = MakeFiles(dir, {{"current.log", 3 * kDay, 800 * KB}, {"a", 2 * kDay, 800 * KB},
                                     {"b", kDay, 800 * KB}, {"c", 0, 800 * KB}});
        // The days rule removes a (2 days) and b (exactly 1 day) but keeps current.log. That
        // leaves two files, so the count rule of 2 writes nothing. The size rule sees only c at
        // 800K, under 1 MB.
        LogsControl(files, dir.dir(), 1, 2, 1, &trace, kNow, inUse);
        EXPECT_EQ(Remaining(dir), (Strings{"c", "current.log"}));
        EXPECT_EQ(TraceBodies(dir / "trace.log"),
                  Debug({"*** clear by days: 1", "*** clear by days end", "*** files removed by days: [2]",
                         "*** clear by size: 1", "*** clear by size end"}));
    }
}

TEST(LogsControlRules, QuietTraceOrNoTraceStillCleans) {
    for (bool withTrace : {true, false}) {
        TempDir dir;
        // Level 3 is below the debug level, so the trace file is never created. The count rule of
        // 2 still keeps only f03 and f04.
        ri::Trace trace(dir / "trace.log", 3, -2);
        LogsControl(MakeFiles(dir, Numbered(5)), dir.dir(), 0, 2, 0, withTrace ? &trace : nullptr, kNow);
        EXPECT_EQ(Remaining(dir), NumberedNames(3, 5));
        EXPECT_FALSE(fs::exists(dir / "trace.log"));
    }
}

// The real listing: files made by the test all share one or two creation
// seconds, so only one file per second takes part.
TEST(LogsControlFolder, ListsEveryPlainFileAndSkipsFolders) {
    TempDir dir;
    TempDir traceDir;
    ri::Trace trace(traceDir / "trace.log", 4, -2);
    for (const char* name : {"240101000000.log", "noext", "cheque.txt", "a.b.c"})
        dir.write(name, "x");
    fs::create_directory(dir / "folder");
    dir.write("folder/inside.log", "x");

    // The overload without a listing reads the folder itself and starts its trace with the start
    // line. Nothing is a day old, so all four files and the subfolder stay.
    LogsControl(dir.path().string(), 1, 0, 0, &trace);
    EXPECT_EQ(Remaining(dir).size(), 5u);  // all fresh
    EXPECT_EQ(TraceBodies(traceDir / "trace.log"),
              Debug({"*** start LogsControl", "*** clear by days: 1", "*** clear by days end"}));

    // Count 1: everything but one file of each creation second is left alone.
    const size_t seconds = ri::File::GetFilesPropertyByTime(dir.dir()).size();
    ASSERT_GE(seconds, 1u);
    LogsControl(dir.dir(), 0, 1, 0, &trace);
    // Count 1 keeps one listed entry and deletes the others. With two seconds, one file goes and
    // four names remain.
    EXPECT_EQ(Remaining(dir).size(), 5u - (seconds - 1));
    // Files inside a subfolder are never touched.
    EXPECT_TRUE(fs::exists(dir / "folder/inside.log"));
}

TEST(LogsControlFolder, MissingFolderChangesNothing) {
    TempDir dir;
    ri::Trace trace(dir / "trace.log", 4, -2);
    // For a missing folder the trace shows only the start line and the size rule, not days or
    // count, even though both limits are 1.
    LogsControl(dir / "missing/", 1, 1, 1, &trace);
    EXPECT_EQ(TraceBodies(dir / "trace.log"), Debug({"*** start LogsControl", "*** clear by size: 1", "*** clear by size end"}));
}

// After an operation a folder is cleaned at most once per interval in a
// process: a second operation soon after leaves it as it is, while another
// folder gets its first clean-up. A file of 2 MB over a limit of 1 MB is
// removed whenever the clean-up runs.
TEST(LogsControlAfterOperation, AFolderIsCleanedOncePerInterval) {
    TempDir first;
    TempDir second;
    // A 2 MiB file against a 1 MB size limit, so any clean-up that runs deletes it.
    const std::string big(2 * 1048576, 'x');
    struct Step {
        const TempDir& folder;
        bool cleaned;
    };
    // first is cleaned, then skipped right after. second then gets its first clean-up, and after
    // that neither folder is cleaned again.
    const Step steps[] = {{first, true}, {first, false}, {second, true}, {first, false}, {second, false}};
    for (const Step& step : steps) {
        // The file is rewritten before each step, so a file still there shows that the clean-up
        // was skipped.
        step.folder.write("240101000000.log", big);
        LogsControlAfterOperation(step.folder.dir(), 0, 0, 1, nullptr);
        EXPECT_EQ(fs::exists(step.folder / "240101000000.log"), !step.cleaned);
    }
}

}  // namespace
