// Files the terminal fetches and stores, and its terminal-management words,
// with real files in the installation's folders.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TerminalFixture.h"

namespace {

using namespace std::string_literals;
using devicetest::TerminalTest;
using testsupport::TempDir;
namespace fs = std::filesystem;

// Splits the file name from the content in PUTFILE and PUTBIGFILE. Only the first one counts, so
// any later separator bytes are stored as part of the content.
const std::string kSep = "\x1C";

// Adds helpers that build the two storing commands, and the two folder paths the tests join names
// onto. Each test gets a fresh installation linked by TerminalTest's SetUp.
class FileTransferTest : public TerminalTest {
protected:
    // The whole content travels in one PUTFILE message. The answer is "OK" or "ER".
    std::string Put(const std::string& name, const std::string& content) {
        return Command("PUTFILE:" + name + kSep + content);
    }
    // One piece of a big file. Pieces sent for the same name are appended until a shorter piece
    // ends the file.
    std::string PutPiece(const std::string& name, const std::string& piece) {
        return Command("PUTBIGFILE:" + name + kSep + piece);
    }
    // Paths are built by plain concatenation such as Root() + "served/", so this string must end
    // with a separator.
    std::string Root() const { return install_.Root().dir(); }
    // The folder GETFILE and PUTFILE use by default. install_.Work(name) reads a file inside it.
    std::string Work() const { return install_.WorkDir(); }
};

TEST_F(FileTransferTest, GetFileAnswersWithTheFileBytesUnchanged) {
    // The bytes include NUL, the separator and high bytes, to show they come back unchanged. The
    // "s" suffix keeps the embedded NULs in the string.
    const std::string keys = "K\x00\x01\x1B\x1C:\xFF\x00"s;
    install_.Root().write("work/keys.bin", keys);
    EXPECT_EQ(Command("GETFILE:keys.bin"), keys);

    install_.Root().write("work/empty.bin", "");
    // An empty file answers like a successful store. A missing file and the bare folder name both
    // answer "ER".
    EXPECT_EQ(Command("GETFILE:empty.bin"), "OK") << "an empty file is an empty message";
    EXPECT_EQ(Command("GETFILE:missing.bin"), "ER");
    EXPECT_EQ(Command("GETFILE:"), "ER") << "the folder itself is no file";

    // The log keeps the full path that was opened (work folder plus name) and the line left by the
    // failed open.
    const std::string log = OperationLog();
    EXPECT_NE(log.find("GetFile: opening ... " + Work() + "keys.bin"), std::string::npos);
    EXPECT_NE(log.find("SendFile: open file error"), std::string::npos);
}

TEST_F(FileTransferTest, GetFileServesUpToOneFrameAndRefusesMore) {
    // 65535 bytes are served whole. One more byte makes the file refused rather than cut.
    const std::string largest(65535, 'x');
    install_.Root().write("work/largest.bin", largest);
    EXPECT_EQ(Command("GETFILE:largest.bin"), largest);
    install_.Root().write("work/toolarge.bin", largest + "y");
    EXPECT_EQ(Command("GETFILE:toolarge.bin"), "ER");
}

TEST_F(FileTransferTest, GetFilePathFolderReplacesTheWorkFolder) {
    install_.Root().write("work/keys.bin", "from work");
    install_.Root().write("served/keys.bin", "from served");
    // GETFILEPATH replaces the work folder as the source. Its value is joined to the name
    // directly, hence the trailing slash.
    engine().Settings()["GETFILEPATH"] = Root() + "served/";
    EXPECT_EQ(Command("GETFILE:keys.bin"), "from served");

    // The folder may itself be reached through a symbolic link.
    fs::create_directory_symlink(Root() + "served", Root() + "served-link");
    engine().Settings()["GETFILEPATH"] = Root() + "served-link/";
    EXPECT_EQ(Command("GETFILE:keys.bin"), "from served");

    // With the setting at "0", the files are read from the work folder again.
    engine().Settings()["GETFILEPATH"] = "0";  // switched off
    EXPECT_EQ(Command("GETFILE:keys.bin"), "from work");
}

TEST_F(FileTransferTest, PutFileStoresTheBytesAfterTheFirstSeparator) {
    EXPECT_EQ(Put("report.txt", "abc"), "OK");
    EXPECT_EQ(install_.Work("report.txt"), "abc");

    // 5004 bytes that start with NUL and a separator. Since only the first separator counts, the
    // inner one stays in the file.
    const std::string binary = "\x00\x1C\x1B\xFF"s + std::string(5000, 'z');
    EXPECT_EQ(Put("report.txt", binary), "OK");
    EXPECT_EQ(install_.Work("report.txt"), binary) << "replaced whole, separators kept in the content";
    EXPECT_EQ(Put("report.txt", "x"), "OK");
    EXPECT_EQ(install_.Work("report.txt"), "x") << "a shorter file leaves nothing of the old one";

    // Empty content still creates a file, of size zero.
    EXPECT_EQ(Put("empty.txt", ""), "OK");
    EXPECT_TRUE(fs::exists(Work() + "empty.txt"));
    EXPECT_EQ(fs::file_size(Work() + "empty.txt"), 0u);

    // Without a separator nothing is stored, not even an empty file.
    EXPECT_EQ(Command("PUTFILE:nosep.txt"), "ER");
    EXPECT_FALSE(fs::exists(Work() + "nosep.txt"));
    // Missing folders in the name are not created, so the store fails.
    EXPECT_EQ(Put("no-such-folder/x.txt", "abc"), "ER");
    // ASSERT, since the next three checks need the named pipe. All three commands refuse it.
    ASSERT_EQ(mkfifo((Work() + "pipe").c_str(), 0600), 0);
    EXPECT_EQ(Put("pipe", "abc"), "ER") << "only regular files are written";
    EXPECT_EQ(PutPiece("pipe", "abc"), "ER");
    EXPECT_EQ(Command("GETFILE:pipe"), "ER");

    // These log lines prove which path each step took: the opened path, the success, and the
    // missing-separator case.
    const std::string log = OperationLog();
    for (const std::string& line : {"PutFile: opening ... " + Work() + "report.txt", "PutFile: data put"s,
                                   "PutFile: no delimetr :("s})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(FileTransferTest, PutFilePathFolderReceivesTheFiles) {
    // PUTFILEPATH must name an existing folder; the test creates it first. Like GETFILEPATH, it is
    // joined to the name directly.
    fs::create_directories(Root() + "incoming");
    engine().Settings()["PUTFILEPATH"] = Root() + "incoming/";
    EXPECT_EQ(Put("report.txt", "abc"), "OK");
    EXPECT_EQ(TempDir::read(Root() + "incoming/report.txt"), "abc");
    EXPECT_FALSE(fs::exists(Work() + "report.txt"));

    // Pieces of a big file always go to the work folder.
    EXPECT_EQ(PutPiece("big.bin", "tail"), "OK");
    // PUTBIGFILE ignores PUTFILEPATH. The single 4-byte piece is short, so it makes the whole
    // file.
    EXPECT_EQ(install_.Work("big.bin"), "tail");
}

TEST_F(FileTransferTest, BigFileIsAppendedUntilAShortPiece) {
    // Trace: pieces of 1000 and 1000 bytes are appended. The 500-byte piece is shorter and ends
    // the file, at 2500 bytes.
    const std::string a(1000, 'a'), b(1000, 'b'), c(500, 'c');
    EXPECT_EQ(PutPiece("big.bin", a), "OK");
    EXPECT_EQ(PutPiece("big.bin", b), "OK");
    EXPECT_EQ(PutPiece("big.bin", c), "OK");
    EXPECT_EQ(install_.Work("big.bin"), a + b + c);

    // After a finished file, the next piece for the same name truncates it and starts over.
    EXPECT_EQ(PutPiece("big.bin", "new"), "OK");
    EXPECT_EQ(install_.Work("big.bin"), "new") << "the next piece starts a new file";

    // A size that is a multiple of the piece ends with an empty piece.
    EXPECT_EQ(PutPiece("even.bin", a), "OK");
    EXPECT_EQ(PutPiece("even.bin", b), "OK");
    EXPECT_EQ(PutPiece("even.bin", ""), "OK");
    EXPECT_EQ(install_.Work("even.bin"), a + b);
    EXPECT_EQ(PutPiece("even.bin", "x"), "OK");
    EXPECT_EQ(install_.Work("even.bin"), "x");

    EXPECT_EQ(Command("PUTBIGFILE:nosep.bin"), "ER");
    EXPECT_NE(OperationLog().find("ReceiveBigFile: no delimeter :("), std::string::npos);
}

TEST_F(FileTransferTest, BigFileContinuesAfterAPieceThatCouldNotBeStored) {
    // Refused pieces for other names neither end nor reset big.bin. The 3-byte "end" is short, so
    // the file closes at 1003 bytes.
    const std::string a(1000, 'a');
    EXPECT_EQ(PutPiece("big.bin", a), "OK");
    EXPECT_EQ(PutPiece("no-such-folder/big.bin", a), "ER");
    EXPECT_EQ(PutPiece("../big.bin", a), "ER");
    EXPECT_EQ(PutPiece("big.bin", "end"), "OK");
    EXPECT_EQ(install_.Work("big.bin"), a + "end");
}

TEST_F(FileTransferTest, NamesLeavingTheirFolderAreRefused) {
    install_.Root().write("outside/secret.txt", "secret");
    fs::create_directories(Work() + "sub");
    // A folder link, a file link and a dangling link, all pointing outside the work folder.
    fs::create_directory_symlink(Root() + "outside", Work() + "link");
    fs::create_symlink(Root() + "outside/secret.txt", Work() + "escape.txt");
    fs::create_symlink(Root() + "outside/new.txt", Work() + "dangling.txt");

    // The names cover parent steps, absolute paths, ".." reached through an existing subfolder,
    // the folder itself, the empty name, links leading out, a dangling link that would create a
    // file outside, and a name with an embedded NUL after which "/../x" follows.
    const std::vector<std::string> names{"../outside/secret.txt",
                                         "/etc/passwd",
                                         Root() + "outside/secret.txt",
                                         "a/../../outside/secret.txt",
                                         "sub/../../outside/secret.txt",
                                         "..",
                                         "sub/..",
                                         ".",
                                         "",
                                         "link/secret.txt",
                                         "link/new.txt",
                                         "escape.txt",
                                         "dangling.txt",
                                         "secret.txt\0/../x"s};
    // Each name must fail in all three commands. SCOPED_TRACE shows which name broke.
    for (const std::string& name : names) {
        SCOPED_TRACE("name: " + name);
        EXPECT_EQ(Command("GETFILE:" + name), "ER");
        EXPECT_EQ(Put(name, "overwritten"), "ER");
        EXPECT_EQ(PutPiece(name, "overwritten"), "ER");
    }
    // Nothing outside was changed or created, including through the dangling link or the NUL-cut
    // name.
    EXPECT_EQ(TempDir::read(Root() + "outside/secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(Root() + "outside/new.txt"));
    EXPECT_FALSE(fs::exists(Root() + "x"));
}

TEST_F(FileTransferTest, NamesInsideTheirFolderMayHaveFolderParts) {
    fs::create_directories(Work() + "sub");
    // A relative link whose target is inside the folder is followed.
    fs::create_directory_symlink("sub", Work() + "alias");
    EXPECT_EQ(Put("sub/inside.txt", "1"), "OK");
    EXPECT_EQ(Put("alias/via-link.txt", "2"), "OK");
    // The file written through the link lands in sub.
    EXPECT_EQ(install_.Work("sub/via-link.txt"), "2");
    EXPECT_EQ(Command("GETFILE:sub/inside.txt"), "1");
    EXPECT_EQ(Command("GETFILE:./alias/via-link.txt"), "2");

    // A link written with the folder's full path is refused even where it
    // stays inside: it could not be followed without leaving the folder.
    fs::create_directory_symlink(Work() + "sub", Work() + "absolute");
    EXPECT_EQ(Command("GETFILE:absolute/inside.txt"), "ER");
}

// A local process that swaps a name between a file and a link out of the
// folder while the terminal fetches and stores it: the name is resolved and
// opened in one step, so the outside file is never read nor written.
TEST_F(FileTransferTest, NameSwappedForALinkOutsideNeverReachesTheOutsideFile) {
    install_.Root().write("outside/secret.txt", "secret");
    // The swapped name, as a full path for fs::rename.
    const std::string name = Work() + "flip.txt";
    std::atomic<bool> done{false};
    // Each round renames a fresh regular file onto the name, then a link to the outside file onto
    // it. Rename replaces atomically, so the name always exists as one or the other.
    std::thread swapper([&] {
        while (!done) {
            fs::rename(install_.Root().write("work/.flip-file", "inside"), name);
            std::this_thread::yield();
            fs::create_symlink(Root() + "outside/secret.txt", Work() + ".flip-link");
            fs::rename(Work() + ".flip-link", name);
            std::this_thread::yield();
        }
    });
    // served counts answers read from the regular file; "stored" can come from an earlier PUTFILE.
    // refused counts "ER". Any other answer is collected in wrong.
    int served = 0, refused = 0;
    std::vector<std::string> wrong;
    // At least 1,500 rounds, and on until each state was met once: on a busy
    // machine the swapper may hold one state through many rounds.
    for (int i = 0; i < 1500 || ((served == 0 || refused == 0) && i < 200000); ++i) {
        const std::string got = Command("GETFILE:flip.txt");
        const std::string put = Put("flip.txt", "stored");
        if (got == "inside" || got == "stored") ++served;
        else if (got == "ER") ++refused;
        else wrong.push_back("GETFILE: " + got);
        // A store may succeed on the regular file or be refused on the link. Any other answer is
        // collected.
        if (put != "OK" && put != "ER") wrong.push_back("PUTFILE: " + put);
    }
    // The swapper is stopped and joined before the checks, so no rename races with the reads
    // below.
    done = true;
    swapper.join();
    // Comparing with an empty vector makes gtest print every unexpected answer.
    EXPECT_EQ(wrong, std::vector<std::string>{});
    EXPECT_EQ(TempDir::read(Root() + "outside/secret.txt"), "secret");
    EXPECT_GT(served, 0) << "the file itself was served between the swaps";
    EXPECT_GT(refused, 0) << "and the link refused";
}

// The engine's own files: a terminal that rewrote the last-operation mark
// could have a finished payment cancelled at the next run, or an unfinished
// one left alone.
class EngineFilesTest : public FileTransferTest {
protected:
    // Adds names for three engine files to the settings used when the engine is built.
    std::string Settings() const override {
        return FileTransferTest::Settings() + "RESULT_FILE=rc.txt\nVAR_ENV_FILE=env.txt\nOUTPUT_FILE=output.dat\n";
    }
};

TEST_F(EngineFilesTest, TerminalFileCommandsMayNotTouchTheEnginesOwnFiles) {
    // The mark holds the single byte 0x01. The stores below write a single NUL, so any change
    // would show.
    install_.Root().write("work/lastop.stb", "\x01");
    fs::create_symlink("lastop.stb", Work() + "mark");
    // The hard link reaches the same file under another name, so refusing by name alone would not
    // catch it.
    fs::create_hard_link(Work() + "lastop.stb", Work() + "hard");
    fs::create_directories(Work() + "sub");

    // "env.txt" does not exist yet. It is refused as an engine file all the same.
    for (const std::string name : {"lastop.stb", "./lastop.stb", "sub/../lastop.stb", "mark", "hard", "env.txt"}) {
        SCOPED_TRACE("name: " + name);
        EXPECT_EQ(Command("GETFILE:" + name), "ER");
        EXPECT_EQ(Put(name, std::string(1, '\0')), "ER");
        EXPECT_EQ(PutPiece(name, std::string(1, '\0')), "ER");
    }
    EXPECT_EQ(install_.Work("lastop.stb"), "\x01");
    EXPECT_FALSE(fs::exists(Work() + "env.txt")) << "a missing file of the engine is not created either";
    // Each of the three commands logs its own refusal line.
    EXPECT_NE(OperationLog().find("PutFile: file of the engine refused"), std::string::npos);
    EXPECT_NE(OperationLog().find("SendFile: file of the engine refused"), std::string::npos);
    EXPECT_NE(OperationLog().find("ReceiveBigFile: file of the engine refused"), std::string::npos);

    // The exchange folder's result and output files, where the terminal's
    // files are put there.
    engine().Settings()["PUTFILEPATH"] = install_.ExchangeDir();
    engine().Settings()["GETFILEPATH"] = install_.ExchangeDir();
    for (const std::string name : {"rc.txt", "output.dat"}) {
        SCOPED_TRACE("name: " + name);
        EXPECT_EQ(Put(name, "000"), "ER");
        EXPECT_EQ(Command("GETFILE:" + name), "ER");
    }
    EXPECT_EQ(Put("other.txt", "000"), "OK") << "other files of the folder stay the terminal's";
}

// The terminal-management file: its first word is the TMS id, its second the
// script name.
TEST_F(FileTransferTest, TmsWordsComeFromTheTmsFile) {
    // The content of tms.ini and the two expected answers.
    struct Case {
        std::string content;
        std::string id, script;
    };
    // Words are split on any whitespace, including newlines and tabs. Extra words are ignored, and
    // a missing word answers "OK".
    for (const Case& c : std::vector<Case>{{"T0001  script_v2.txt", "T0001", "script_v2.txt"},
                                           {"\n\t T0002\nscript.txt more words\n", "T0002", "script.txt"},
                                           {"ONLYID", "ONLYID", "OK"},
                                           {"", "OK", "OK"}}) {
        SCOPED_TRACE(c.content);
        install_.Root().write("exchange/tms.ini", c.content);
        EXPECT_EQ(Command("TMSID:"), c.id);
        EXPECT_EQ(Command("TMSSCRIPT:"), c.script);
    }
    // Without the file, both commands answer "ER".
    fs::remove(install_.ExchangeDir() + "tms.ini");
    EXPECT_EQ(Command("TMSID:"), "ER");
    EXPECT_EQ(Command("TMSSCRIPT:"), "ER");
}

class NamedTmsFileTest : public FileTransferTest {
protected:
    // TMS_SCRIPT_FILE names the file read from the exchange folder. tms.ini is then ignored.
    std::string Settings() const override { return FileTransferTest::Settings() + "TMS_SCRIPT_FILE=mgmt.txt\n"; }
};

TEST_F(NamedTmsFileTest, TmsFileIsNamedBySettingsInTheExchangeFolder) {
    install_.Root().write("exchange/tms.ini", "WRONG WRONG");
    install_.Root().write("exchange/mgmt.txt", "T0009 run.scr");
    EXPECT_EQ(Command("TMSID:"), "T0009");
    EXPECT_EQ(Command("TMSSCRIPT:"), "run.scr");
}

}  // namespace
