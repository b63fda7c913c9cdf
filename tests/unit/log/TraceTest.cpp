/*
 * Tests ri::Trace: which levels each trace writes, with their prefixes and timestamps; echoing to
 * stdout up to a console level; Write, which takes its level from leading brackets; the hex Dump;
 * the utf-8 conversion switch; serialised writing from several threads; and the process-wide
 * registry behind Get. Most tests make a trace in a temporary folder and read the lines back
 * through TraceBodies, which drops the timestamp, or capture stdout. Registry tests name traces
 * inside their own folders, because the registry outlives each test. Tests that need an empty
 * registry run their checks in a child process.
 */
#include "log/Trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LogTestUtil.h"
#include "StdoutCapture.h"
#include "TempDir.h"
#include "ri/File.h"

namespace {

using logtest::FileLines;
using testsupport::StdoutCapture;
using logtest::TraceBodies;
using logtest::TraceBody;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

// One line of every writing operation, from Fatal to Debug6.
void WriteEveryLevel(ri::Trace& trace) {
    // Each call formats an argument, so the expected lines also show that formatting happened.
    trace.Fatal("fatal %d", -1);
    trace.Error("error %d", 0);
    trace.Warning("warning %d", 1);
    trace.Info("info %d", 2);
    trace.Debug("debug %d", 3);
    trace.Debug4("debug %d", 4);
    trace.Debug5("debug %d", 5);
    trace.Debug6("debug %d", 6);
}

// A message of level n sits at index n + 1: Fatal is -1 at index 0, and Debug6 is 6 at index 7.
const Strings kEveryLevel = {
    " [FATAL] ***** fatal -1", " [ERR] *** error 0", " [WAR] * warning 1", " [INF] info 2",
    " [DBG] debug 3",          " [DBG] debug 4",     " [DBG] debug 5",     " [DBG] debug 6",
};

// The lines a trace of that level writes: every message level up to its own.
Strings UpToLevel(int level) {
    // Level 2 gives count 4 (Fatal to Info). Levels -3 and -2 clamp to 0 lines, level -1 gives
    // Fatal only, and level 7 clamps to all 8.
    const int count = std::clamp(level + 2, 0, int(kEveryLevel.size()));
    return Strings(kEveryLevel.begin(), kEveryLevel.begin() + count);
}

TEST(TraceLevels, EachLevelWritesMessagesUpToItsOwnWithTheirPrefixes) {
    // The loop runs past both ends of the known levels.
    for (int level = -3; level <= 7; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        TempDir dir;
        ri::Trace trace(dir / "t.log", level, -2);
        WriteEveryLevel(trace);
        EXPECT_EQ(TraceBodies(dir / "t.log"), UpToLevel(level));
        // The level is reported as given, even outside -1 to 6.
        EXPECT_EQ(trace.GetLogType(), level);
    }
}

TEST(TraceLevels, LineHasDayMonthYearStampAndEndsInLineFeed) {
    TempDir dir;
    ri::Trace trace(dir / "t.log", 2, -2);
    trace.Error("Connect fail");
    const std::string text = TempDir::read(dir / "t.log");
    EXPECT_TRUE(logtest::Shaped(text, "##/##/## ##:##:## [ERR] *** Connect fail\n"))
        << text;
}

TEST(TraceLevels, WriteLogStringOutsideKnownLevelsUsesFatalPrefix) {
    TempDir dir;
    ri::Trace trace(dir / "t.log", 6, -2);
    // Any level below 0 takes the Fatal prefix. Level 4 takes the debug prefix, and level 7 is
    // above this trace's level 6.
    trace.WriteLogString(-1, "a");
    trace.WriteLogString(7, "not written: above the trace level");
    trace.WriteLogString(-5, "b");
    trace.WriteLogString(4, "c");
    EXPECT_EQ(TraceBodies(dir / "t.log"), (Strings{" [FATAL] ***** a", " [FATAL] ***** b", " [DBG] c"}));
}

TEST(TraceLevels, LongMessagesAreNotCut) {
    TempDir dir;
    ri::Trace trace(dir / "t.log", 2, -2);
    // 100000 characters plus the closing bar are all expected back in one line.
    const std::string big(100000, 'x');
    trace.Info("%s|", big.c_str());
    EXPECT_EQ(TraceBodies(dir / "t.log"), Strings{" [INF] " + big + "|"});
}

TEST(TraceLevels, DisabledDebugLevelsDoNotFormatTheirArguments) {
    TempDir dir;
    ri::Trace trace(dir / "t.log", 3, -2);
    // A format that would read a string from a bad pointer: only safe when
    // the level test comes before formatting.
    const char* invalid = reinterpret_cast<const char*>(0x1);
    // At level 3 the Debug4 to Debug6 calls are off, and the file is not even created.
    trace.Debug4("%s", invalid);
    trace.Debug5("%s", invalid);
    trace.Debug6("%s", invalid);
    EXPECT_FALSE(std::filesystem::exists(dir / "t.log"));
}

TEST(TraceLevels, MissingFolderLosesLinesWithoutFailing) {
    TempDir dir;
    // The trace does not create missing folders. Every call returns and the lines are lost.
    ri::Trace trace(dir / "no/such/folder/t.log", 6, -2);
    trace.Error("lost");
    trace.Write("lost too");
    trace.Dump("abc");
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST(TraceConsole, EchoesLinesUpToTheConsoleLevel) {
    TempDir dir;
    // Console level 1 echoes Fatal, Error and Warning (UpToLevel(1)), while the file gets all
    // eight lines of level 6.
    ri::Trace trace(dir / "t.log", 6, 1);
    StdoutCapture capture;
    WriteEveryLevel(trace);
    const Strings printed = logtest::Lines(capture.Take());
    Strings bodies;
    for (const auto& line : printed)
        bodies.push_back(TraceBody(line));
    EXPECT_EQ(bodies, UpToLevel(1));
    EXPECT_EQ(TraceBodies(dir / "t.log"), UpToLevel(6));
}

TEST(TraceConsole, NegativeConsoleLevelMeansTheTraceLevel) {
    TempDir dir;
    // Console level -1 takes the trace level 2, so Info is echoed and Debug is not.
    ri::Trace* trace = ri::Trace::Get(dir / "echo.log", 2, -1);
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->GetConsoleLevel(), 2);
    StdoutCapture capture;
    trace->Info("shown");
    trace->Debug("hidden");
    const Strings printed = logtest::Lines(capture.Take());
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(TraceBody(printed[0]), " [INF] shown");
}

TEST(TraceWrite, LeadingBracketsGiveTheMessageLevel) {
    struct Case {
        int level;
        const char* format;
        bool written;
    };
    // With no leading bracket or one, a line needs trace level 1, and each further bracket needs
    // one level more. A bracket after other text counts for nothing, and the brackets stay in the
    // written line.
    const Case cases[] = {
        {0, "plain", false},      // below 1 nothing is written at all
        {1, "plain", true},       {1, "[one", true},   {1, "[[two", false},
        {2, "[[two", true},       {2, "[[[three", false}, {6, "[[[[[[six", true},
        {6, "[[[[[[[seven", false}, {1, "x[[ not leading", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " at level " + std::to_string(c.level));
        TempDir dir;
        ri::Trace trace(dir / "t.log", c.level, -2);
        // An empty message still gives a line holding just the separating space, at any level from
        // 1 up.
        trace.Write("%s", "");  // the "[" count is taken from the format only
        // The format is the case's text: an argument follows it, which no
        // case's text uses, as a format that is no literal must have one.
        trace.Write(c.format, "");
        Strings expected;
        if (c.level >= 1)
            expected.push_back(" ");
        if (c.written)
            expected.push_back(std::string(" ") + c.format);
        EXPECT_EQ(TraceBodies(dir / "t.log"), expected);
    }
}

TEST(TraceWrite, FormatsArgumentsAndEchoesOnlyBelowTheConsoleLevel) {
    TempDir dir;
    ri::Trace trace(dir / "t.log", 6, 1);
    StdoutCapture capture;
    // The plain line is echoed and the one-bracket line is not, yet both reach the file with their
    // text unchanged.
    trace.Write("level %d", 0);
    trace.Write("[level %d", 1);
    const Strings printed = logtest::Lines(capture.Take());
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(TraceBody(printed[0]), " level 0");
    EXPECT_EQ(TraceBodies(dir / "t.log"), (Strings{" level 0", " [level 1"}));
}

TEST(TraceDump, FiveBytesGiveOnePaddedLineThenAnEmptyLine) {
    TempDir dir;
    ri::Trace trace(dir / "t.log", 4, -2);
    // The last 16-byte piece is padded with 00 bytes, each shown as a dot, and the dump ends with
    // an empty line.
    trace.Dump(std::string("\x01\x02\x03\x04\x05", 5));
    EXPECT_EQ(TraceBodies(dir / "t.log"),
              (Strings{" [DBG] 01 02 03 04 05 00 00 00 00 00 00 00 00 00 00 00 ................", ""}));
}

TEST(TraceDump, SixteenBytePiecesShowPrintableCharacters) {
    TempDir dir;
    ri::Trace trace(dir / "t.log", 6, -2);
    // Bytes below 0x20 and from 0x80 up show as dots in the text column; the others show as
    // themselves.
    trace.Dump(std::string("ABCDEFGHIJKLMNOP") + std::string("\x1f\x20\x7e\x7f\x80\xff", 6));
    EXPECT_EQ(TraceBodies(dir / "t.log"),
              (Strings{" [DBG] 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 ABCDEFGHIJKLMNOP",
                       " [DBG] 1F 20 7E 7F 80 FF 00 00 00 00 00 00 00 00 00 00 . ~\x7f............",
                       ""}));
}

TEST(TraceDump, EmptyBytesGiveOnlyTheEmptyLineAndLowLevelsNothing) {
    TempDir dir;
    ri::Trace trace(dir / "t.log", 4, -2);
    trace.Dump("");
    // An empty dump writes only the closing line feed.
    EXPECT_EQ(TempDir::read(dir / "t.log"), "\n");

    ri::Trace quiet(dir / "quiet.log", 3, -2);
    // Dump needs trace level 4 like Debug4, so at level 3 only the Debug line appears.
    quiet.Dump("abc");
    quiet.Debug4("not written");
    quiet.Debug("written");
    EXPECT_EQ(TraceBodies(dir / "quiet.log"), Strings{" [DBG] written"});
}

TEST(TraceDump, EchoesDumpLinesButNotTheEmptyLine) {
    TempDir dir;
    // Console level 4 echoes the hex line but not the empty line that ends the dump.
    ri::Trace trace(dir / "t.log", 4, 4);
    StdoutCapture capture;
    trace.Dump("A");
    const Strings printed = logtest::Lines(capture.Take());
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(TraceBody(printed[0]), " [DBG] 41 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 A...............");
}

TEST(TraceEncoding, OnlyUtf8SpellingsSwitchConversionOn) {
    struct Case {
        std::vector<std::string> calls;
        bool converted;
    };
    // Only the spelling utf-8, in any letter case, turns the conversion of the cp1251 bytes on.
    // Once it is on, later calls never turn it off.
    const Case cases[] = {
        {{}, false},
        {{"utf-8"}, true},
        {{"UTF-8"}, true},
        {{"Utf-8"}, true},
        {{"CP866"}, false},
        {{""}, false},
        {{"UTF8"}, false},
        {{"utf-8", "CP866"}, true},  // never switched back
        {{"utf-8", ""}, true},
    };
    // Six single bytes in and twelve bytes out; only the expected bytes matter to the check.
    const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет"
    const std::string utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    for (const auto& c : cases) {
        std::string names;
        for (const auto& call : c.calls)
            names += "[" + call + "]";
        SCOPED_TRACE(names);
        TempDir dir;
        ri::Trace trace(dir / "t.log", 2, -2);
        for (const auto& call : c.calls)
            trace.SetEncoding(call);
        trace.Info("%s", cp1251.c_str());
        EXPECT_EQ(TraceBodies(dir / "t.log"), Strings{" [INF] " + (c.converted ? utf8 : cp1251)});
    }
}

TEST(TraceConcurrency, LinesFromSeveralThreadsNeverInterleave) {
    TempDir dir;
    ri::Trace trace(dir / "t.log", 6, -2);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&trace, t] {
            // Each thread writes its own letter, so a line mixing letters shows interleaving.
            const std::string payload(200, char('a' + t));
            for (int i = 0; i < kLines; ++i) {
                if (i % 2)
                    trace.Info("%d %s", t, payload.c_str());
                else
                    trace.Write("%d %s", t, payload.c_str());
            }
        });
    for (auto& thread : threads)
        thread.join();
    const Strings bodies = TraceBodies(dir / "t.log");
    // 4 threads × 200 lines must give exactly 800 lines.
    ASSERT_EQ(bodies.size(), size_t(kThreads * kLines));
    for (const auto& body : bodies) {
        // Dropping the six-character Info prefix makes both kinds of line a space, a digit, a
        // space and 200 letters: 203 characters.
        const std::string line = body.rfind(" [INF]", 0) == 0 ? body.substr(6) : body;
        ASSERT_EQ(line.size(), 203u) << body;
        const int thread = line[1] - '0';
        ASSERT_TRUE(line[0] == ' ' && thread >= 0 && thread < kThreads && line[2] == ' ') << body;
        EXPECT_EQ(line.substr(3), std::string(200, char('a' + thread))) << body;
    }
}

// The registry lives for the whole process; these tests use names inside
// their own temporary folders so they never meet each other's traces.

TEST(TraceRegistry, NamedTraceWithSlashIsUsedAsItStandsAndMarksANewProcess) {
    TempDir dir;
    StdoutCapture capture;
    // A name holding a slash is used as the path, and creating the trace writes a 60-dash
    // separator line at level 1.
    ri::Trace* trace = ri::Trace::Get(dir / "named.log", 1, 0);
    // Console level 0 may echo the separator, so stdout is discarded.
    capture.Take();
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->GetPath(), dir / "named.log");
    EXPECT_EQ(trace->GetLogType(), 1);
    EXPECT_EQ(trace->GetConsoleLevel(), 0);
    EXPECT_EQ(TraceBodies(dir / "named.log"), Strings{" " + std::string(60, '-')});
}

TEST(TraceRegistry, LevelZeroWritesNoSeparator) {
    TempDir dir;
    // At level 0 no separator is written, so the file does not exist.
    ri::Trace* trace = ri::Trace::Get(dir / "quiet.log", 0, 0);
    ASSERT_NE(trace, nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir / "quiet.log"));
}

TEST(TraceRegistry, RequestsFindTheFirstRegisteredNameContainingThem) {
    TempDir dir;
    StdoutCapture capture;
    ri::Trace* aa = ri::Trace::Get(dir / "aa.log", 3, 3);
    ASSERT_NE(aa, nullptr);
    // Shorter names made of this folder's name must still find aa.log, because a request matches
    // any registered name that contains it.
    const std::string folder = dir.path().filename().string();
    // The same trace with its first levels, whatever the later request asks.
    EXPECT_EQ(ri::Trace::Get(dir / "aa.log", 6, 6), aa);
    EXPECT_EQ(ri::Trace::Get(folder + "/aa.log", 0, 0), aa);
    EXPECT_EQ(ri::Trace::Get(folder + "/a", 0, 0), aa);
    EXPECT_EQ(aa->GetLogType(), 3);
    EXPECT_EQ(aa->GetConsoleLevel(), 3);

    // A longer name is not contained in aa.log: a new trace.
    ri::Trace* other = ri::Trace::Get(dir / "aa.log.old", 2, 2);
    EXPECT_NE(other, aa);
    EXPECT_EQ(other->GetPath(), dir / "aa.log.old");
    capture.Take();
    // The separator was written once, at creation.
    EXPECT_EQ(TraceBodies(dir / "aa.log"), Strings{" " + std::string(60, '-')});
}

TEST(TraceRegistry, NameWithoutSlashIsPlacedBesideTheLibrary) {
    TempDir dir;
    // The temporary folder's name keeps this registry name unique within the process.
    const std::string name = "zelvan-" + dir.path().filename().string() + ".log";
    ri::Trace* trace = ri::Trace::Get(name, 0, 0);
    ASSERT_NE(trace, nullptr);
    // A bare name is placed in the folder given by GetDllPath.
    EXPECT_EQ(trace->GetPath(), ri::File::GetDllPath() + "/" + name);
    EXPECT_EQ(ri::Trace::Get(name, 5, 5), trace);
}

TEST(TraceRegistry, GetWithoutNameGivesAnExistingTrace) {
    TempDir dir;
    // Earlier tests have already registered traces, so Get() may return any of them. The test only
    // checks that it keeps returning the same one.
    ri::Trace::Get(dir / "some.log", 0, 0);
    ri::Trace* first = ri::Trace::Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ri::Trace::Get(), first);
    // An empty name acts like no name, and the levels given are ignored.
    EXPECT_EQ(ri::Trace::Get("", 6, 6), first);
}

// The next tests need a process whose registry is still empty: the
// "threadsafe" death-test style runs them in a fresh copy of this program.

bool DefaultTraceComesFirst() {
    TempDir dir;
    // In a fresh process, the first Get() makes tmp.log beside the library with level 2 and
    // console level 2.
    ri::Trace* fallback = ri::Trace::Get();
    bool ok = fallback && fallback->GetPath() == ri::File::GetDllPath() + "/tmp.log" &&
              fallback->GetLogType() == 2 && fallback->GetConsoleLevel() == 2 && ri::Trace::Get() == fallback &&
              ri::Trace::Get("", 6, 6) == fallback;
    // Named traces join the registry; Get() gives the first name in byte order.
    ri::Trace* named = ri::Trace::Get(dir / "b.log", 0, 0);
    // std::min compares the strings byte by byte, and Get() must return whichever trace's path
    // sorts first.
    const std::string first = std::min(dir / "b.log", fallback->GetPath());
    return ok && named && named != fallback && ri::Trace::Get() == (first == fallback->GetPath() ? fallback : named);
}

bool FirstRequestWithoutNameMakesTheDefault() {
    const std::string path = ri::File::GetDllPath() + "/tmp.log";
    // The file is read before and after, because the default trace writes no separator line and
    // must leave it unchanged.
    const std::string before = TempDir::read(path);
    // Console level -1 becomes the trace level 3.
    ri::Trace* fallback = ri::Trace::Get("", 3, -1);
    // No separator line for the default trace.
    return fallback && fallback->GetPath() == path && fallback->GetLogType() == 3 &&
           fallback->GetConsoleLevel() == 3 && TempDir::read(path) == before;
}

TEST(TraceRegistryDeathTest, FirstGetMakesTheDefaultTraceBesideTheLibrary) {
    // The threadsafe style runs the test again in a new process, where the registry is empty. Exit
    // code 0 means every check held.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(DefaultTraceComesFirst() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(TraceRegistryDeathTest, FirstRequestWithoutNameTakesItsLevels) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(FirstRequestWithoutNameMakesTheDefault() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
