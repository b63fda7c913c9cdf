// Writes that must survive a crash or a power cut, each kept to what it has
// to do: a one-byte state written over the byte it replaces, a replacement
// flushed later, the leftovers of several files removed in one listing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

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

// A listing for leftovers while another thread of the process replaces the
// file again and again (16 engines in one process, each starting and
// emptying its files): the temporary file of a replacement in progress is
// never taken for a leftover, so every replacement ends in its rename.
TEST(FileDurability, ListingSparesReplacementsInProgress) {
    TempDir dir;
    const std::string path = dir.write("rc.txt", "999\n");
    constexpr int kReplacements = 3000;
    std::atomic<bool> done{false};
    int failed = 0;
    std::thread writer([&] {
        for (int i = 0; i < kReplacements; ++i)
            if (!platform::ReplaceFile(path, i % 2 ? "000\n" : "", platform::kDataFileMode,
                                       platform::Durability::Unsynced))
                ++failed;
        done = true;
    });
    int removed = 0, listings = 0;
    while (!done || listings == 0) {
        removed += platform::RemoveReplaceLeftovers(path);
        ++listings;
    }
    writer.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(removed, 0) << "after " << listings << " listings";
    EXPECT_EQ(TempDir::read(path), "000\n");
    EXPECT_EQ(platform::RemoveReplaceLeftovers(path), 0);
}

// Listed once per process and path: the first call takes what processes
// before left; a later one costs no listing and leaves what has appeared
// since, for the next process. Another file of the folder is listed at its
// own first call; through a link, the leftovers of the file it names go.
TEST(FileDurability, LeftoversOnceForEachPath) {
    TempDir dir;
    const std::string result = dir.write("a/rc.txt", "0\n");
    const std::string cancel = dir.write("a/can_rc.out", "0\n");
    dir.write("a/.rc.txt.a1B2c3", "x");
    EXPECT_EQ(platform::RemoveReplaceLeftoversOnce({result}, false), 1);
    dir.write("a/.rc.txt.d4E5f6", "x");
    dir.write("a/.can_rc.out.g7H8i9", "x");
    EXPECT_EQ(platform::RemoveReplaceLeftoversOnce({result}, false), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "a/.rc.txt.d4E5f6"));
    EXPECT_EQ(platform::RemoveReplaceLeftoversOnce({result, cancel}, false), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "a/.can_rc.out.g7H8i9"));

    const std::string target = dir.write("b/cheq.txt", "");
    dir.write("b/.cheq.txt.j1K2l3", "x");
    std::filesystem::create_symlink(target, dir / "a/cheq-link");
    EXPECT_EQ(platform::RemoveReplaceLeftoversOnce({dir / "a/cheq-link"}, true), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "b/.cheq.txt.j1K2l3"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "a/cheq-link"));
}

// A state byte written twice through one held descriptor lands, each time,
// in the file the name gives at that moment: the held file while the name
// keeps it, the new file when another was renamed into its place; nothing
// when the name is gone or has become a link (the caller then replaces it).
TEST(FileDurability, HeldSameSizeFileWritesWhereTheNamePoints) {
    const std::string begun(1, '\x01'), ended(1, '\0'), other(1, '\x02'), grown(2, '\x01');
    struct Case {
        const char* what;
        std::function<void(const TempDir& dir, const std::string& path)> between;
        bool written;
        std::optional<std::string> after;  // what the path reads then; none: nothing there
        std::string first;                 // what the first file (kept by a second name) reads
    };
    const Case cases[] = {
        {"left alone", [](const TempDir&, const std::string&) {}, true, ended, ended},
        {"replaced by a rename",
         [&](const TempDir& d, const std::string& path) {
             ASSERT_EQ(std::rename(d.write("other", other).c_str(), path.c_str()), 0);
         },
         true, ended, begun},
        {"removed", [](const TempDir&, const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }, false,
         std::nullopt, begun},
        {"a link put in its place",
         [&](const TempDir& d, const std::string& path) {
             ASSERT_EQ(::unlink(path.c_str()), 0);
             std::filesystem::create_symlink(d.write("target", other), path);
         },
         false, other, begun},
        {"grown", [&](const TempDir& d, const std::string&) { d.write("mark", grown); }, false, grown, grown},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.write("mark", "\x7f");
        std::filesystem::create_hard_link(path, dir / "first");
        platform::SameSizeFile held;
        ASSERT_TRUE(held.Overwrite(path, begun, platform::Durability::Synced, true)) << c.what;
        c.between(dir, path);
        EXPECT_EQ(held.Overwrite(path, ended, platform::Durability::Synced, false), c.written) << c.what;
        if (c.after)
            EXPECT_EQ(TempDir::read(path), *c.after) << c.what;
        else
            EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
        EXPECT_EQ(TempDir::read(dir / "first"), c.first) << c.what;
    }
}

}  // namespace
