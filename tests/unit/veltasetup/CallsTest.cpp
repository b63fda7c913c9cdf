// The two buttons that call the selected library: binding failures and their
// messages, and whole operations through a library that has both functions.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "TerminalSetup.h"
#include "veltasetup/LibraryCalls.h"

namespace {

using namespace veltasetup;

// Checks that each message is an error box captioned "Error!" and returns only the texts, in
// order, for comparison.
std::vector<std::string> Texts(const Messages& messages) {
    std::vector<std::string> texts;
    for (const auto& m : messages) {
        EXPECT_EQ(m.caption, "Error!");
        EXPECT_EQ(m.icon, platform::MessageIcon::Error);
        texts.push_back(m.text);
    }
    return texts;
}

// A failed binding gives two messages: the cause, then a load failure that names the path. The two
// buttons differ only in that second text, where the file exchange test puts a space before the
// parenthesis.
TEST(Calls, BindingFailures) {
    const std::string missing = "/nonexistent/libnothing.so";
    EXPECT_EQ(Texts(RunAdministrationMenu(missing)),
              (std::vector<std::string>{"Can't load '" + missing + "'", "Can't load specified library!(" + missing + ")"}));
    EXPECT_EQ(Texts(RunFileExchangeTest(missing)),
              (std::vector<std::string>{"Can't load '" + missing + "'", "Can't load specified library! (" + missing + ")"}));
    // libdorvix.so has ProcessOw but no FileProcess: neither button works.
    const std::string dorvix = testsupport::CopyBesideZelvan(DORVIX_LIBRARY);
    EXPECT_EQ(Texts(RunAdministrationMenu(dorvix)),
              (std::vector<std::string>{"Unable to load FileProcess function! 2 (2)",
                                        "Can't load specified library!(" + dorvix + ")"}));
    EXPECT_EQ(Texts(RunFileExchangeTest(dorvix)),
              (std::vector<std::string>{"Unable to load FileProcess function! 2 (2)",
                                        "Can't load specified library! (" + dorvix + ")"}));
    // A library without ProcessOw fails on that function first, and only the first message is
    // compared.
    EXPECT_EQ(Texts(RunAdministrationMenu(NO_PROCESS_OW_LIBRARY))[0], "Unable to load ProcessOw function! 2 (2)");
}

TEST(Calls, AdministrationMenuRunsOnTheTerminal) {
    veltatest::TerminalSetup setup("admin-menu");
    // An empty list means the call bound and returned without an error message; whether the
    // terminal side ran as written is judged by the simulator's Wait.
    EXPECT_TRUE(RunAdministrationMenu(veltatest::FileProcessLibrary()).empty());
    const termsim::Result result = setup.Wait();
    EXPECT_TRUE(result.ok) << result.message << "\n" << setup.Record();
}

TEST(Calls, FileExchangeTestRunsOnTheTerminal) {
    veltatest::TerminalSetup setup("file-transfer");
    EXPECT_TRUE(RunFileExchangeTest(veltatest::FileProcessLibrary()).empty());
    const termsim::Result result = setup.Wait();
    EXPECT_TRUE(result.ok) << result.message << "\n" << setup.Record();
    // The file-transfer scenario must leave termsim-report.txt, holding these two lines, in the
    // installation's work folder.
    EXPECT_EQ(setup.Install().Work("termsim-report.txt"), "line 1\nline 2\n");
}

}  // namespace
