/*
 * Tests FileWritter, which writes lines, key=value pairs and single characters into one file at a
 * time and reports each open, write, close and encoder change as a line "[file name] <what>
 * result: [n]" in a Logger it shares. WriterFixture wires a Trace into that Logger and the Logger
 * into the writer, and Shared() reads the reports back without their stamps. The tests cover how
 * an open empties the file (a new empty file in its place on disk, truncation in memory, through
 * links, keeping the mode), how later writes reopen a file that is closed or failed to open, how
 * Replace and MakeDurable store a code, and charset recoding.
 */
#include "log/FileWritter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LogTestUtil.h"
#include "TempDir.h"
#include "log/Logger.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <optional>

namespace {

namespace fs = std::filesystem;
using logtest::FileLines;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

// A writer whose opens and writes are reported into a shared log.
struct WriterFixture {
    // dir must be declared before trace, because trace's initializer uses dir; members are built
    // in declaration order. The log uses stamp format 3, which is what Shared() strips.
    WriterFixture() : trace(dir / "trace.log", -2, -2), log(&trace) {
        log.SetPath(dir / "logs/", 0, 3);
        writer.ShareLog(&log);
    }
    // The shared log's messages without their time stamps.
    Strings Shared() const {
        Strings messages;
        // The log makes its file only with its first line, so an empty name means no report yet,
        // and the result is an empty list.
        if (!log.GetFileName().empty())
            for (const auto& line : FileLines(log.GetFileName()))
                messages.push_back(line.substr(20));
        return messages;
    }

    TempDir dir;
    ri::Trace trace;
    Logger log;
    FileWritter writer;
};

TEST(FileWritterOpen, ResultsAndSharedLogLines) {
    WriterFixture f;
    f.dir.write("cheque.txt", "old cheque\n");
    // An empty name is refused and still reported, as "[]".
    EXPECT_EQ(f.writer.Open("", 1), -1);
    EXPECT_EQ(f.writer.Open(f.dir / "cheque.txt", 1), 0);
    EXPECT_TRUE(f.writer.IsOpen());
    // Opening an existing file empties it at once, before any write.
    EXPECT_EQ(TempDir::read(f.dir / "cheque.txt"), "");  // emptied
    // While one file is open, a second open is refused, and the second file is not created.
    EXPECT_EQ(f.writer.Open(f.dir / "other.txt", 1), -1);  // one file at a time
    EXPECT_FALSE(fs::exists(f.dir / "other.txt"));
    EXPECT_EQ(f.writer.GetName(), f.dir / "cheque.txt");
    EXPECT_EQ(f.writer.Close(), 0);
    // A second Close finds nothing open and reports -1.
    EXPECT_EQ(f.writer.Close(), -1);
    EXPECT_EQ(f.Shared(), (Strings{
                              "[] open result: [-1]",
                              "[cheque.txt] open result: [0]",
                              "[other.txt] open result: [-1]",
                              "[cheque.txt] close result: [0]",
                              "[cheque.txt] close result: [-1]",
                          }));
}

// The name is kept after a failed open, so each later write tries to open the file again. The
// retry is reported only as a write result, with no extra open line.
TEST(FileWritterOpen, FailedOpenKeepsTheNameAndLaterWritesTryAgain) {
    WriterFixture f;
    EXPECT_EQ(f.writer.Open(f.dir / "later/result.txt", 3), -1);
    EXPECT_EQ(f.writer.Write("lost", false), -1);
    fs::create_directory(f.dir / "later");
    EXPECT_EQ(f.writer.Write("kept", false), 0);
    EXPECT_EQ(FileLines(f.dir / "later/result.txt"), Strings{"kept"});
    EXPECT_EQ(f.Shared(), (Strings{
                              "[result.txt] open result: [-1]",
                              "[result.txt] write result: [-1]",
                              "[result.txt] write result: [0]",
                          }));
}

TEST(FileWritterWrite, UnusableWithoutANameOrWithAnEmptyLine) {
    WriterFixture f;
    // Without a name, writes of every kind fail, and none of them is reported.
    EXPECT_EQ(f.writer.Write("before open", false), -1);
    EXPECT_EQ(f.writer.Write("key", "value"), -1);
    EXPECT_EQ(f.writer.WriteChar('x'), -1);
    ASSERT_EQ(f.writer.Open(f.dir / "out.txt", 3), 0);
    // An empty line is refused even when a stamp was asked for, and so is an empty key. Neither
    // case reaches the file or the report.
    EXPECT_EQ(f.writer.Write("", true), -1);
    EXPECT_EQ(f.writer.Write("", false), -1);
    EXPECT_EQ(f.writer.Write("", "value"), -1);
    EXPECT_EQ(TempDir::read(f.dir / "out.txt"), "");
    // Only the open was reported.
    EXPECT_EQ(f.Shared(), Strings{"[out.txt] open result: [0]"});
}

// Key-value writes give "key=value" and a line end, even with an empty value. WriteChar adds no
// line end. The 6 reports are the open plus five writes.
TEST(FileWritterWrite, LinesKeyValuesAndCharacters) {
    WriterFixture f;
    ASSERT_EQ(f.writer.Open(f.dir / "result.txt", 3), 0);
    EXPECT_EQ(f.writer.Write("plain line", false), 0);
    EXPECT_EQ(f.writer.Write("response_code", "000"), 0);
    EXPECT_EQ(f.writer.Write(std::string("empty_value"), std::string()), 0);
    EXPECT_EQ(f.writer.WriteChar('!'), 0);
    EXPECT_EQ(f.writer.WriteChar('\n'), 0);
    EXPECT_EQ(TempDir::read(f.dir / "result.txt"), "plain line\nresponse_code=000\nempty_value=\n!\n");
    EXPECT_EQ(f.Shared().size(), 6u);
    EXPECT_EQ(f.Shared().back(), "[result.txt] write result: [0]");
}

// The bool of Write asks for a stamp before the line, shaped by the mode given to Open. These
// writers share no log.
TEST(FileWritterWrite, TimeStampFollowsTheModeOfOpen) {
    struct Case {
        int mode;
        const char* pattern;
    };
    const Case cases[] = {
        {1, "######## ######.### stamped"},
        {2, "############# stamped"},
        {3, "####/##/## ##:##:## stamped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        TempDir dir;
        FileWritter writer;
        ASSERT_EQ(writer.Open(dir / "t.txt", c.mode), 0);
        ASSERT_EQ(writer.Write("stamped", true), 0);
        ASSERT_EQ(writer.Write("bare", false), 0);
        const Strings lines = FileLines(dir / "t.txt");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(logtest::Shaped(lines[0], c.pattern)) << lines[0];
        EXPECT_EQ(lines[1], "bare");
    }
}

// A write after Close opens the file again and empties it, so "first" is gone. WriteChar does the
// same, which leaves just "c", with no line end.
TEST(FileWritterWrite, WriteAfterCloseReopensAndEmptiesTheFile) {
    WriterFixture f;
    ASSERT_EQ(f.writer.Open(f.dir / "t.txt", 3), 0);
    ASSERT_EQ(f.writer.Write("first", false), 0);
    ASSERT_EQ(f.writer.Close(), 0);
    EXPECT_EQ(f.writer.Write("second", false), 0);
    EXPECT_TRUE(f.writer.IsOpen());
    EXPECT_EQ(FileLines(f.dir / "t.txt"), Strings{"second"});
    ASSERT_EQ(f.writer.Close(), 0);
    EXPECT_EQ(f.writer.WriteChar('c'), 0);
    EXPECT_EQ(TempDir::read(f.dir / "t.txt"), "c");
}

// A file opened again is emptied by an empty file put in its place, not by
// truncation: through a link the file it names, with its mode; a pipe is
// opened as it stands.
TEST(FileWritterOpen, EmptiedFileKeepsItsLinkAndMode) {
    // Writing through the link must reach target.txt and keep its 0640 mode, and t.txt must stay a
    // symlink.
    WriterFixture f;
    const std::string target = f.dir.write("target.txt", "old receipt\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    std::filesystem::create_symlink(target, f.dir / "t.txt");
    ASSERT_EQ(f.writer.Open(f.dir / "t.txt", 0), 0);
    ASSERT_EQ(f.writer.Write("new", false), 0);
    ASSERT_EQ(f.writer.Close(), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(f.dir / "t.txt"));
    EXPECT_EQ(TempDir::read(target), "new\n");
    struct stat facts{};
    ASSERT_EQ(::stat(target.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0640u);

    const std::string pipe = f.dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The reader is opened first, and without blocking, because opening a FIFO for writing blocks
    // until a reader has it open.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    FileWritter toPipe;
    EXPECT_EQ(toPipe.Open(pipe, 0), 0);
    EXPECT_EQ(toPipe.Write("line", false), 0);
    char bytes[8] = {};
    // Five bytes: "line" and its line end. The pipe is still a FIFO afterwards, so no file was put
    // in its place.
    EXPECT_EQ(::read(reader, bytes, sizeof bytes), 5);
    ::close(reader);
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

// A receipt emptied on a disk gets an empty file in its place (truncating
// it would make ext4 flush it when it is closed); one kept in memory, where
// nothing is written back, is truncated in place, which spares making a file
// and renaming it. Either way through a link, keeping its mode.
TEST(FileWritterOpen, EmptiedInPlaceOnlyInMemory) {
    struct Place {
        const char* folder;
        bool inMemory;
    };
    int tried = 0;
    // On disk an emptied file is replaced, which gives it a new inode. In memory it is truncated,
    // which keeps the inode. The check at the end compares the inode numbers.
    for (const Place& place : {Place{"/var/tmp", false}, Place{"/dev/shm", true}}) {
        // A machine without that kind of folder there tries the other only.
        struct statfs kind {};
        // A folder whose file system type does not match the expectation is skipped, and the test
        // skips itself only when both folders are skipped.
        if (::statfs(place.folder, &kind) != 0 || (kind.f_type == TMPFS_MAGIC) != place.inMemory)
            continue;
        ++tried;
        std::optional<TempDir> dir;
        {
            // TMPDIR is set only while the TempDir is made, so the folder lands under that place;
            // the variable is restored when the block ends.
            const testsupport::ScopedEnv tmp("TMPDIR", place.folder);
            dir.emplace();
        }
        const std::string target = dir->write("target.txt", "old receipt\n");
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        std::filesystem::create_symlink(target, *dir / "t.txt");
        struct stat before{}, after{};
        ASSERT_EQ(::stat(target.c_str(), &before), 0);
        FileWritter writer;
        ASSERT_EQ(writer.Open(*dir / "t.txt", 0), 0) << place.folder;
        ASSERT_EQ(writer.Write("new", false), 0);
        ASSERT_EQ(writer.Close(), 0);
        EXPECT_TRUE(std::filesystem::is_symlink(*dir / "t.txt")) << place.folder;
        EXPECT_EQ(TempDir::read(target), "new\n") << place.folder;
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0640u) << place.folder;
        EXPECT_EQ(after.st_ino == before.st_ino, place.inMemory) << place.folder;
    }
    if (tried == 0)
        GTEST_SKIP() << "neither a disk folder nor a memory folder in their usual places";
}

// A code stored over the one before goes into the file the name gives at
// that moment, also when another file took the name in between; the file
// held from the first code keeps that code only.
TEST(FileWritterReplace, EachCodeGoesWhereTheNamePoints) {
    for (const bool replacedBetween : {false, true}) {
        WriterFixture f;
        const std::string rc = f.dir.write("rc.txt", "");
        // The hard link "first" keeps hold of the file that rc.txt names at the first Replace,
        // even after a rename puts another file under that name.
        std::filesystem::create_hard_link(rc, f.dir / "first");
        ASSERT_EQ(f.writer.Open(rc, 0), 0);
        ASSERT_EQ(f.writer.Replace("999"), 0);
        if (replacedBetween) {
            // Renaming over rc.txt leaves the writer holding the first file, while the name now
            // points at "other".
            ASSERT_EQ(std::rename(f.dir.write("other", "555\n").c_str(), rc.c_str()), 0);
        }
        ASSERT_EQ(f.writer.Replace("000"), 0);
        EXPECT_EQ(f.writer.MakeDurable(), 0);
        EXPECT_EQ(TempDir::read(rc), "000\n") << replacedBetween;
        // Without the rename, "first" reads 000: the second code went into the same file. With the
        // rename, that file keeps 999, and the new file under the name gets 000.
        EXPECT_EQ(TempDir::read(f.dir / "first"), replacedBetween ? "999\n" : "000\n");
    }
}

// A code stored through a link goes into the file the link names, in
// place or by replacement, and is made durable there; the link stays.
TEST(FileWritterReplace, ThroughALinkTheFileItNames) {
    WriterFixture f;
    const std::string target = f.dir.write("exchange/rc.txt", "000\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    std::filesystem::create_symlink(target, f.dir / "rc.txt");
    ASSERT_EQ(f.writer.Open(f.dir / "rc.txt", 0), 0);
    // "12345" is longer than the codes before it, so the file must take the new length, not keep
    // leftover bytes.
    for (const char* code : {"999", "000", "12345"}) {
        ASSERT_EQ(f.writer.Replace(code), 0) << code;
        EXPECT_EQ(TempDir::read(target), std::string(code) + "\n");
        EXPECT_TRUE(std::filesystem::is_symlink(f.dir / "rc.txt")) << code;
    }
    EXPECT_EQ(f.writer.MakeDurable(), 0);
    struct stat facts{};
    ASSERT_EQ(::stat(target.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0640u);
}

// Without ShareLog, the folder holds only the written file: no log folder or report file appears.
TEST(FileWritterWrite, WithoutSharedLogNothingElseIsWritten) {
    TempDir dir;
    FileWritter writer;
    ASSERT_EQ(writer.Open(dir / "t.txt", 3), 0);
    EXPECT_EQ(writer.Write("x", false), 0);
    EXPECT_EQ(writer.Close(), 0);
    EXPECT_EQ(FileLines(dir / "t.txt"), Strings{"x"});
    Strings names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, Strings{"t.txt"});
}

TEST(FileWritterEncoder, RecodesEveryLineUntilReplaced) {
    WriterFixture f;
    const std::string cp1251 = "\xD7\xC5\xCA";      // "ЧЕК"
    const std::string utf8 = "\xD0\xA7\xD0\x95\xD0\x9A";
    const std::string cp866 = "\x97\x85\x8A";
    ASSERT_EQ(f.writer.Open(f.dir / "cheque.txt", 3), 0);
    // The first argument names the charset the lines become, and the second the charset they
    // arrive in.
    EXPECT_EQ(f.writer.useCharsetEncoder("UTF-8", "CP1251"), 0);
    EXPECT_EQ(f.writer.Write(cp1251, false), 0);
    EXPECT_EQ(f.writer.Write(cp1251, true), 0);
    EXPECT_EQ(f.writer.useCharsetEncoder("CP866", "CP1251"), 0);
    EXPECT_EQ(f.writer.Write(cp1251, false), 0);
    // An unknown pair drops any converter: lines go out as they are.
    EXPECT_NE(f.writer.useCharsetEncoder("NO-SUCH-CHARSET", "CP1251"), 0);
    EXPECT_EQ(f.writer.Write(cp1251, false), 0);

    const Strings lines = FileLines(f.dir / "cheque.txt");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], utf8);
    EXPECT_TRUE(logtest::Shaped(lines[1], "####/##/## ##:##:## " + utf8)) << lines[1];
    EXPECT_EQ(lines[2], cp866);
    EXPECT_EQ(lines[3], cp1251);

    const Strings shared = f.Shared();
    // The 8 reports are the open, three encoder changes and four writes. The encoder reports sit
    // at indexes 1, 4 and 6, with the failed one at 6.
    ASSERT_EQ(shared.size(), 8u);
    EXPECT_EQ(shared[1], "[cheque.txt] encoder open result: [0]");
    EXPECT_EQ(shared[6].substr(0, 33), "[cheque.txt] encoder open result:");
    EXPECT_NE(shared[6], "[cheque.txt] encoder open result: [0]");
}

}  // namespace
