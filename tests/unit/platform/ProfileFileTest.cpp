/*
 * Exercises ProfileFile on real files in a temporary folder. The reads are GetString, GetInt,
 * section names and section lines; the writes are WriteString, DeleteKey and DeleteSection. The
 * tests cover defaults for missing files, sections and keys, and case-blind matching. Writes keep
 * foreign lines and replace the file whole through links. Writers in several threads or processes
 * are checked to lose no keys.
 */
#include "platform/ProfileFile.h"

#include "Program.h"
#include "TempDir.h"

#include <gtest/gtest.h>


#include <climits>
#include <filesystem>
#include <thread>

using platform::ProfileFile;
using testsupport::TempDir;

namespace {

// Each key holds one edge case: spaces around key and value, both kinds of quote, an unmatched
// quote and an "=" inside the value. Others are an empty value, leading digits before junk, no
// digits, and numbers beyond int range. LogType appears again in another section.
const char* const kSample =
    "; zelvan settings\n"
    "[Settings]\n"
    "LogType=3\n"
    "  Console =  -1  \n"
    "Encoding=\"UTF-8\"\n"
    "Quoted='x'\n"
    "Half=\"abc\n"
    "Url=http://host/?a=b\n"
    "Empty=\n"
    "Junk=12abc\n"
    "Words=abc\n"
    "Big=99999999999\n"
    "Small=-99999999999\n"
    "\n"
    "[Other]\n"
    "LogType=9\n";

TEST(ProfileFile, ReadsStringsWithDefaultsAndWithoutCase) {
    TempDir dir;
    const ProfileFile file(dir.write("zelvan.ini", kSample));
    const ProfileFile missing(dir / "missing.ini");

    // The cases hold references to the two ProfileFile objects, which outlive the loop. A missing
    // file reads like a file without the key.
    struct Case { const ProfileFile& file; std::string section, key, expected; };
    const std::vector<Case> cases = {
        {file, "Settings", "LogType", "3"},
        {file, "SETTINGS", "logtype", "3"},
        {file, "settings", "console", "-1"},
        {file, "Other", "LogType", "9"},
        {file, "Settings", "Encoding", "UTF-8"},          // one pair of quotes dropped
        {file, "Settings", "Quoted", "x"},
        {file, "Settings", "Half", "\"abc"},              // unmatched quote stays
        {file, "Settings", "Url", "http://host/?a=b"},     // first "=" splits
        {file, "Settings", "Empty", ""},                  // present but empty: not the default
        {file, "Settings", "Nope", "def"},
        {file, "Nowhere", "LogType", "def"},
        {file, "Settings", "zelvan settings", "def"},      // comment line is no key
        {missing, "Settings", "LogType", "def"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.file.GetString(c.section, c.key, "def"), c.expected) << c.section << "/" << c.key;
}

// GetInt parses leading digits. A value with no digits gives 0, not the default, while an empty
// value gives the default. Out-of-range values clamp to INT_MAX or INT_MIN.
TEST(ProfileFile, ReadsIntegersFromTheLeadingDigits) {
    TempDir dir;
    const ProfileFile file(dir.write("zelvan.ini", kSample));
    struct Case { std::string key; int expected; };
    for (const Case& c : std::vector<Case>{{"LogType", 3},
                                           {"Console", -1},
                                           {"Junk", 12},
                                           {"Words", 0},
                                           {"Empty", 77},
                                           {"Nope", 77},
                                           {"Big", INT_MAX},
                                           {"Small", INT_MIN}})
        EXPECT_EQ(file.GetInt("Settings", c.key, 77), c.expected) << c.key;
    EXPECT_EQ(ProfileFile(dir / "missing.ini").GetInt("Settings", "LogType", -5), -5);
}

TEST(ProfileFile, ListsSectionsAndSectionLines) {
    TempDir dir;
    // The x=1 before any header belongs to no section. [one] continues [One], so the names are
    // listed once in their first spelling and c=3 joins One. Blank lines are dropped, while
    // comments and bare words are kept. Spaces around "=" are removed, so "b = 2" becomes "b=2".
    const ProfileFile file(dir.write("a.ini", "x=1\n[One]\n; note\na=1\n\nb = 2\nbare\n[Two]\n[one]\nc=3\n"));
    EXPECT_EQ(file.GetSectionNames(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(file.GetSection("ONE"), (std::vector<std::string>{"; note", "a=1", "b=2", "bare", "c=3"}));
    EXPECT_TRUE(file.GetSection("Two").empty());
    EXPECT_TRUE(file.GetSection("Three").empty());
    EXPECT_TRUE(ProfileFile(dir / "none.ini").GetSectionNames().empty());
}

// A replaced key keeps the spelling it had in the file ("LogType", not "LOGTYPE"). A new section
// is appended after a blank line.
TEST(ProfileFile, WriterCreatesWhatIsMissingAndKeepsOtherLines) {
    TempDir dir;
    ProfileFile file(dir / "new.ini");
    ASSERT_TRUE(file.WriteString("Settings", "LogType", "3"));
    EXPECT_EQ(TempDir::read(file.Path()), "[Settings]\nLogType=3\n");

    ASSERT_TRUE(file.WriteString("settings", "LOGTYPE", "4"));   // same key, other case
    ASSERT_TRUE(file.WriteString("Settings", "Console", "1"));
    ASSERT_TRUE(file.WriteString("Extra", "Path", "/opt/x"));
    EXPECT_EQ(TempDir::read(file.Path()), "[Settings]\nLogType=4\nConsole=1\n\n[Extra]\nPath=/opt/x\n");

    // Only the rewritten line changes. It loses its spaces and trailing "; old" and ends in a bare
    // LF, while every other CRLF line stays byte for byte.
    const std::string handmade = "; keep me\r\n[Settings]\r\nLogType = 3 ; old\r\n\r\n#odd line\r\n[Tail]\r\nk=v\r\n";
    ProfileFile edited(dir.write("edited.ini", handmade));
    ASSERT_TRUE(edited.WriteString("SETTINGS", "logtype", "5"));
    EXPECT_EQ(TempDir::read(edited.Path()),
              "; keep me\r\n[Settings]\r\nLogType=5\n\r\n#odd line\r\n[Tail]\r\nk=v\r\n");
}

// Empty names and multi-line values are refused before anything is written, so no file appears. A
// path in a missing folder fails too.
TEST(ProfileFile, RefusedWritesLeaveNoFile) {
    TempDir dir;
    ProfileFile file(dir / "never.ini");
    EXPECT_FALSE(file.WriteString("", "k", "v"));
    EXPECT_FALSE(file.WriteString("S", "", "v"));
    EXPECT_FALSE(file.WriteString("S", "k", "two\nlines"));
    EXPECT_FALSE(std::filesystem::exists(file.Path()));
    EXPECT_FALSE(ProfileFile(dir / "no/such/folder/x.ini").WriteString("S", "k", "v"));
}

// Deleting a key that is absent still reports success. Section names match without case. Deleting
// from a missing file succeeds and does not create it.
TEST(ProfileFile, DeletesKeysAndSections) {
    TempDir dir;
    ProfileFile file(dir.write("d.ini", "[A]\nk=1\nj=2\n[B]\nk=3\n"));
    EXPECT_TRUE(file.DeleteKey("a", "K"));
    EXPECT_TRUE(file.DeleteKey("A", "missing"));
    EXPECT_TRUE(file.DeleteSection("b"));
    EXPECT_EQ(TempDir::read(file.Path()), "[A]\nj=2\n");
    EXPECT_TRUE(ProfileFile(dir / "none.ini").DeleteSection("A"));
    EXPECT_FALSE(std::filesystem::exists(dir / "none.ini"));
}

TEST(ProfileFile, GarbledFileReadsAsDefaultsAndCanStillBeWritten) {
    TempDir dir;
    // The explicit length of 22 keeps the embedded NUL in the string.
    const std::string garbage("\x00\xff[\x01=\n]]]==\n[\n\x7f;[x\r\r\r\n", 22);
    ProfileFile file(dir.write("garbled.ini", garbage));
    EXPECT_EQ(file.GetString("Settings", "x", "d"), "d");
    EXPECT_EQ(file.GetInt("Settings", "x", 9), 9);
    // Only checks that listing sections on garbage returns at all.
    file.GetSectionNames();
    ASSERT_TRUE(file.WriteString("Settings", "x", "1"));
    EXPECT_EQ(file.GetString("Settings", "x", "d"), "1");
    // The original bytes stay as the file's prefix, so the write only adds after them.
    EXPECT_EQ(TempDir::read(file.Path()).substr(0, garbage.size()), garbage);
}

// The write goes through the link to its target, and the link stays a link. The target keeps mode
// 0640.
TEST(ProfileFile, ReplacesTheFileWholeKeepingModeAndLinks) {
    TempDir dir;
    const std::string real = dir.write("real.ini", "[S]\nk=1\n");
    std::filesystem::permissions(real, std::filesystem::perms(0640));
    std::filesystem::create_symlink(real, dir / "link.ini");
    ProfileFile file(dir / "link.ini");
    ASSERT_TRUE(file.WriteString("S", "k", "2"));

    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(TempDir::read(real), "[S]\nk=2\n");
    EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms(0640));
    // Nothing but the file and the link is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(ProfileFile, ConcurrentWritersInSeveralProcessesLoseNothing) {
    TempDir dir;
    const std::string path = dir / "shared.ini";
    constexpr int kWriters = 4, kKeys = 25;
    // Each child process writes its own section. Writing "&& ok" after the call makes every write
    // run even after one fails. Every key must then read back, so no writer overwrote another's
    // update.
    EXPECT_TRUE(testsupport::InChildProcesses(kWriters, [&](int w) {
        ProfileFile own(path);
        bool ok = true;
        for (int k = 0; k < kKeys; ++k)
            ok = own.WriteString("W" + std::to_string(w), "k" + std::to_string(k), std::to_string(k)) && ok;
        return ok;
    }));
    const ProfileFile file(path);
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(file.GetInt("W" + std::to_string(w), "k" + std::to_string(k), -1), k);
}

// All threads write distinct keys into one shared section, each through its own ProfileFile. The
// final count of 100 lines shows no write was lost.
TEST(ProfileFile, ConcurrentWritersInSeveralThreadsLoseNothing) {
    TempDir dir;
    const std::string path = dir / "threads.ini";
    constexpr int kWriters = 4, kKeys = 25;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            ProfileFile own(path);
            for (int k = 0; k < kKeys; ++k)
                own.WriteString("Settings", "w" + std::to_string(w) + "k" + std::to_string(k), "x");
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ProfileFile(path).GetSection("Settings").size(), size_t(kWriters * kKeys));
}

}  // namespace
