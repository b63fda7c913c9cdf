#include "platform/FileSnapshots.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using platform::FileSnapshots;
using testsupport::TempDir;

namespace {

// Sets the file's modification time to the given second (its change time
// becomes now, which nobody can set).
void SetModified(const std::string& path, time_t second) {
    const timespec times[2] = {{second, 0}, {second, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::string Text(const std::shared_ptr<const std::string>& bytes) { return bytes ? *bytes : "<none>"; }

// A kept file changed in every way the cache must see: the next read gives
// what the file holds then. The cache trusts every stamp at once
// (settledSeconds 0), so only the stamps tell the change.
TEST(FileSnapshots, AKeptFileIsReadAgainWhenItChanges) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&, const std::string&)> change;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"rewritten in place, same size, new modification time",
         [](const TempDir& dir, const std::string& path) {
             dir.write("a.ini", "K=2\n");
             SetModified(path, 2000000000);
         },
         "K=2\n"},
        {"replaced by a rename",
         [](const TempDir& dir, const std::string& path) {
             const std::string other = dir.write("b.ini", "K=3\n");
             SetModified(other, 1000000000);
             ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
         },
         "K=3\n"},
        {"grown", [](const TempDir& dir, const std::string&) { dir.write("a.ini", "K=1\nL=2\n"); }, "K=1\nL=2\n"},
        {"removed", [](const TempDir&, const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }, "<none>"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        FileSnapshots snapshots(0);
        const std::string path = dir.write("a.ini", "K=1\n");
        SetModified(path, 1000000000);
        ASSERT_EQ(Text(snapshots.Read(path)), "K=1\n") << c.what;
        // Kept: the same bytes come back without the file being read.
        EXPECT_EQ(snapshots.Read(path), snapshots.Read(path)) << c.what;
        c.change(dir, path);
        EXPECT_EQ(Text(snapshots.Read(path)), c.expected) << c.what;
    }
}

// What is made of a kept file is made once, until the file changes; bytes
// read anew (a fresh file) are made anew, and so is each file of its own.
TEST(MadeOfSnapshots, MakesOncePerVersionOfAFile) {
    TempDir dir;
    FileSnapshots snapshots(0);
    platform::MadeOfSnapshots<std::string> made;
    int makes = 0;
    const auto upper = [&makes](const std::string& bytes) {
        ++makes;
        std::string text = bytes;
        for (char& c : text)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string a = dir.write("a.ini", "k=1\n"), b = dir.write("b.ini", "k=2\n");
    SetModified(a, 1000000000);
    SetModified(b, 1000000000);
    const auto first = made.Of(a, snapshots.Read(a), upper);
    EXPECT_EQ(*first, "K=1\n");
    EXPECT_EQ(made.Of(a, snapshots.Read(a), upper), first);
    EXPECT_EQ(*made.Of(b, snapshots.Read(b), upper), "K=2\n");
    EXPECT_EQ(makes, 2);

    dir.write("a.ini", "k=3\n");
    SetModified(a, 2000000000);
    EXPECT_EQ(*made.Of(a, snapshots.Read(a), upper), "K=3\n");
    EXPECT_EQ(*first, "K=1\n");  // what a reader holds stays as it was
    EXPECT_EQ(makes, 3);

    // Bytes not kept are never taken for the ones made before.
    const auto fresh = std::make_shared<const std::string>("k=4\n");
    EXPECT_EQ(*made.Of(a, fresh, upper), "K=4\n");
    EXPECT_EQ(*made.Of(a, std::make_shared<const std::string>("k=5\n"), upper), "K=5\n");
}

// A file changed just before is never trusted to its stamps: two writes of
// the same size within one tick of the file system's clock look alike.
TEST(FileSnapshots, AFreshFileIsReadAtEveryUse) {
    TempDir dir;
    FileSnapshots snapshots;
    const std::string path = dir.write("a.ini", "K=1\n");
    const struct stat before = [&] {
        struct stat facts{};
        ::stat(path.c_str(), &facts);
        return facts;
    }();
    ASSERT_EQ(Text(snapshots.Read(path)), "K=1\n");
    dir.write("a.ini", "K=2\n");
    // The old stamps back, as if both writes fell in one tick.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(Text(snapshots.Read(path)), "K=2\n");
}

TEST(FileSnapshots, WhatIsNoRegularFileIsReadAsItStands) {
    TempDir dir;
    FileSnapshots snapshots(0);
    EXPECT_EQ(snapshots.Read(dir / "missing.ini"), nullptr);
    EXPECT_EQ(Text(snapshots.Read("/dev/null")), "");
}

// Read for a caller that tells what is not there: why not, in the
// system's words. A file that may not be read counts as not there, also
// once its bytes are kept (a chmod changes its stamps).
TEST(FileSnapshots, ReadExistingTellsWhatIsNotThere) {
    TempDir dir;
    FileSnapshots snapshots(0);
    const std::string file = dir.write("a.ini", "K=1\n");
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::string path;
        int notThere;
        const char* bytes;
    };
    const Case cases[] = {
        {dir / "missing.ini", ENOENT, "<none>"},
        {dir / "a.ini/below", ENOTDIR, "<none>"},
        {dir / "folder", EISDIR, "<none>"},
        {file, 0, "K=1\n"},
        {file, 0, "K=1\n"},  // from the cache
        {"/dev/null", 0, ""},
    };
    for (const Case& c : cases) {
        int notThere = -1;
        EXPECT_EQ(Text(snapshots.ReadExisting(c.path, notThere)), c.bytes) << c.path;
        EXPECT_EQ(notThere, c.notThere) << c.path;
    }
}

TEST(FileSnapshots, ReadExistingRefusesAKeptFileMadeUnreadable) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir dir;
    FileSnapshots snapshots(0);
    const std::string file = dir.write("a.ini", "K=1\n");
    int notThere = -1;
    ASSERT_EQ(Text(snapshots.ReadExisting(file, notThere)), "K=1\n");
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    EXPECT_EQ(snapshots.ReadExisting(file, notThere), nullptr);
    EXPECT_EQ(notThere, EACCES);
}

// Readers on several threads while the file is replaced again and again
// (as the settings writer does): every read gives one whole version.
TEST(FileSnapshots, ReadersOnThreadsSeeWholeVersions) {
    TempDir dir;
    FileSnapshots snapshots(0);
    const std::string path = dir.write("a.ini", "K=0\n");
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!done) {
                const std::string text = Text(snapshots.Read(path));
                if (text.size() != 4 || text.rfind("K=", 0) != 0) ++torn;
            }
        });
    for (int version = 1; version <= 200; ++version) {
        const std::string next = dir.write("next.ini", "K=" + std::to_string(version % 10) + "\n");
        ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
    }
    done = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(Text(snapshots.Read(path)), "K=0\n");
}

}  // namespace
