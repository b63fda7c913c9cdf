// The append-only file of the operation log, on real files.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <utility>

#include "TempDir.h"
#include "platform/AppendFile.h"

namespace {

using platform::AppendFile;
using testsupport::TempDir;

TEST(AppendFile, PiecesGoBehindWhatTheFileHolds) {
    TempDir dir;
    const std::string path = dir.write("f.log", "earlier\n");
    AppendFile file;
    ASSERT_TRUE(file.Open(path));
    const std::string big(200000, 'b');
    EXPECT_TRUE(file.Write({"a", "", big, "\n"}));
    EXPECT_TRUE(file.Write({"c\n"}));
    EXPECT_EQ(TempDir::read(path), "earlier\na" + big + "\nc\n");
}

// Opened to be emptied, the file starts again; a moved file keeps writing
// to the same file and the one it came from holds nothing.
TEST(AppendFile, EmptiedAsItOpensAndMovedWhole) {
    TempDir dir;
    const std::string path = dir.write("cheq.txt", "old receipt\n");
    AppendFile file;
    ASSERT_TRUE(file.Open(path, true));
    EXPECT_EQ(TempDir::read(path), "");
    AppendFile moved(std::move(file));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Write({"lost\n"}));
    EXPECT_TRUE(moved.Write({"new\n"}));
    AppendFile assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(assigned.Write({"line\n"}));
    EXPECT_EQ(TempDir::read(path), "new\nline\n");
}

// Two writers on one file (two operations of one second, two processes):
// each write lands at the end as it is then, nothing is overwritten.
TEST(AppendFile, WritersSharingAFileNeverOverwriteEachOther) {
    TempDir dir;
    AppendFile first, second;
    ASSERT_TRUE(first.Open(dir / "f.log"));
    ASSERT_TRUE(second.Open(dir / "f.log"));
    ASSERT_TRUE(first.Write({"one ", "1\n"}));
    ASSERT_TRUE(second.Write({"two ", "2\n"}));
    ASSERT_TRUE(first.Write({"three ", "3\n"}));
    EXPECT_EQ(TempDir::read(dir / "f.log"), "one 1\ntwo 2\nthree 3\n");
}

TEST(AppendFile, FailuresAreReported) {
    TempDir dir;
    AppendFile file;
    EXPECT_FALSE(file.Write({"x"}));
    EXPECT_EQ(file.LastError(), EBADF);
    EXPECT_FALSE(file.Open(dir / "missing/f.log"));
    EXPECT_EQ(file.LastError(), ENOENT);
    EXPECT_FALSE(file.IsOpen());
}

// A file that may not grow past a limit takes a write only in part; the
// rest is tried again and the failure that stops it is reported, with the
// part that went in kept. Run in a child process, which the limit binds.
TEST(AppendFile, WriteTakenInPartIsCarriedOnAndItsFailureReported) {
    TempDir dir;
    const std::string path = dir / "f.log";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{10, 10};
        AppendFile file;
        const bool ok = setrlimit(RLIMIT_FSIZE, &limit) == 0 && file.Open(path) &&
                        !file.Write({"0123", "456789abcdef"}) && file.LastError() == EFBIG;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(TempDir::read(path), "0123456789");
}

}  // namespace
