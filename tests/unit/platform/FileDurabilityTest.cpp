// Writes that must survive a crash or a power cut, each kept to what it has
// to do: a one-byte state written over the byte it replaces, a replacement
// flushed later, the leftovers of several files removed in one listing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "TempDir.h"
#include "platform/FileReplace.h"

namespace {

using testsupport::TempDir;

struct Overwrite {
    const char* what;
    std::function<std::string(const TempDir& dir)> make;  // the path written to
    bool written;
    const char* after;  // what the path reads afterwards; null: not a readable file
    bool writtenIntoEmpty = false;  // only for OverwriteSameSizeOrEmpty
};

// Only a regular file of the very size (or, where asked, an empty one) is
// written over; anything else is left as it was, for the caller to replace.
TEST(FileDurability, SameSizeOverwriteOnlyOfAFileOfThatSize) {
    const Overwrite cases[] = {
        {"one byte over one byte", [](const TempDir& d) { return d.write("mark", "\x01"); }, true, "\x7f"},
        {"missing file", [](const TempDir& d) { return d / "mark"; }, false, nullptr},
        {"longer file", [](const TempDir& d) { return d.write("mark", "ab"); }, false, "ab"},
        {"empty file", [](const TempDir& d) { return d.write("mark", ""); }, false, "", true},
        {"link to a file",
         [](const TempDir& d) {
             std::filesystem::create_symlink(d.write("target", "\x01"), d / "mark");
             return d / "mark";
         },
         false, "\x01"},
        {"folder",
         [](const TempDir& d) {
             std::filesystem::create_directory(d / "mark");
             return d / "mark";
         },
         false, nullptr},
    };
    for (const Overwrite& c : cases) {
        TempDir dir;
        const std::string path = c.make(dir);
        EXPECT_EQ(platform::OverwriteSameSize(path, "\x7f"), c.written) << c.what;
        if (c.after)
            EXPECT_EQ(TempDir::read(path), c.after) << c.what;
        else
            EXPECT_FALSE(std::filesystem::is_regular_file(path)) << c.what;
    }
    for (const Overwrite& c : cases) {
        TempDir dir;
        const std::string path = c.make(dir);
        const bool written = c.written || c.writtenIntoEmpty;
        EXPECT_EQ(platform::OverwriteSameSizeOrEmpty(path, "\x7f"), written) << c.what;
        if (written)
            EXPECT_EQ(TempDir::read(path), "\x7f") << c.what;
        else if (c.after)
            EXPECT_EQ(TempDir::read(path), c.after) << c.what;
        else
            EXPECT_FALSE(std::filesystem::is_regular_file(path)) << c.what;
    }
}

// Written in place, the file stays the same file: its mode and inode.
TEST(FileDurability, SameSizeOverwriteKeepsTheFile) {
    TempDir dir;
    const std::string path = dir.write("mark", "\x01");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    struct stat before{}, after{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(platform::OverwriteSameSize(path, std::string(1, '\0')));
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(TempDir::read(path), std::string(1, '\0'));
}

// Unsynced, a replacement is whole all the same and leaves no temporary
// file; it is made durable later by name.
TEST(FileDurability, UnsyncedReplacementThenSync) {
    TempDir dir;
    const std::string path = dir.write("rc.txt", "999\n");
    ASSERT_TRUE(platform::ReplaceFile(path, "000\n", platform::kDataFileMode, platform::Durability::Unsynced));
    EXPECT_EQ(TempDir::read(path), "000\n");
    EXPECT_EQ(platform::RemoveReplaceLeftovers(path), 0);
    EXPECT_TRUE(platform::SyncFile(path));
    EXPECT_FALSE(platform::SyncFile(dir / "missing"));
}

// Several files' leftovers go in one call, folder by folder, and only theirs.
TEST(FileDurability, LeftoversOfSeveralFiles) {
    TempDir dir;
    const std::string result = dir.write("a/rc.txt", "0\n");
    const std::string cancel = dir.write("a/can_rc.out", "0\n");
    const std::string other = dir.write("b/rc.txt", "0\n");
    for (const char* name : {"a/.rc.txt.a1B2c3", "a/.can_rc.out.ZZZZZZ", "b/.rc.txt.x9y8z7", "a/.cheq.txt.a1B2c3"})
        dir.write(name, "x");
    EXPECT_EQ(platform::RemoveReplaceLeftovers({result, cancel, other}), 3);
    EXPECT_FALSE(std::filesystem::exists(dir / "a/.rc.txt.a1B2c3"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a/.can_rc.out.ZZZZZZ"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b/.rc.txt.x9y8z7"));
    EXPECT_TRUE(std::filesystem::exists(dir / "a/.cheq.txt.a1B2c3"));
    EXPECT_EQ(TempDir::read(result), "0\n");
}

}  // namespace
