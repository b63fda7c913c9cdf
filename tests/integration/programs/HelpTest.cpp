// "--help" and "--version" of every program: usage or "NAME VERSION" on
// standard output, exit code 0, and nothing else done (no window, no file,
// no terminal). The programs' own help switches keep their exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Program.h"
#include "TempDir.h"

namespace {

using testsupport::Program;
using testsupport::TempDir;

struct Tool {
    const char* name;
    const char* exe;
};

const Tool kTools[] = {
    {"termprobe", TERMPROBE_EXE},   {"dorvixrun", DORVIXRUN_EXE},   {"zelvancon", ZELVANCON_EXE},
    {"termsim", TERMSIM_EXE},       {"veltasetup", VELTASETUP_EXE}, {"portanchor", PORTANCHOR_EXE},
    {"portanchor-devcon", DEVCON_EXE},  {"orvan-gateway", GATEWAY_EXE},
};

void PrintTo(const Tool& tool, std::ostream* out) { *out << tool.name; }

class Programs : public ::testing::TestWithParam<Tool> {
protected:
    // A copy of the program in a folder of this test's own (what a program
    // writes beside itself lands there), run from another such folder, with
    // no display and no registry store to open.
    Program Run(const std::string& option) {
        const std::string copy = bin_ / GetParam().name;
        if (!std::filesystem::exists(copy)) std::filesystem::copy_file(GetParam().exe, copy);
        return Program(copy, {option},
                       testsupport::InFolder(cwd_.path().string(), {"ORVAN_REGISTRY=" + (cwd_ / "registry.ini")},
                                             {"DISPLAY"}));
    }
    bool NothingWritten() const {
        return std::filesystem::is_empty(cwd_.path()) &&
               std::distance(std::filesystem::directory_iterator(bin_.path()), {}) == 1;
    }

    TempDir bin_, cwd_;
};

TEST_P(Programs, VersionIsOneLineAndExitCodeZero) {
    Program program = Run("--version");
    EXPECT_EQ(program.Wait(30000), 0) << program.Err();
    EXPECT_EQ(program.Out(), std::string(GetParam().name) + " " VERSION_TEXT "\n");
    EXPECT_EQ(program.Err(), "");
    EXPECT_TRUE(NothingWritten());
}

TEST_P(Programs, HelpPrintsTheUsageAndDoesNothingElse) {
    Program program = Run("--help");
    EXPECT_EQ(program.Wait(30000), 0) << program.Err();
    const std::string& out = program.Out();
    EXPECT_TRUE(out.find("Usage") != std::string::npos || out.find("usage") != std::string::npos) << out;
    EXPECT_NE(out.find(GetParam().name), std::string::npos) << out;
    EXPECT_EQ(program.Err(), "");
    EXPECT_TRUE(NothingWritten());
}

INSTANTIATE_TEST_SUITE_P(All, Programs, ::testing::ValuesIn(kTools), [](const auto& info) {
    std::string name = info.param.name;
    std::erase(name, '-');
    return name;
});

// termprobe's own help switch keeps its exit code (-1) and its text.
TEST(ProgramsOwnHelp, TermprobeSlashQuestionMarkKeepsItsExitCode) {
    TempDir cwd;
    const auto options = testsupport::InFolder(cwd.path().string(), {"ORVAN_REGISTRY=" + (cwd / "registry.ini")});
    Program slash(TERMPROBE_EXE, {"/?"}, options);
    EXPECT_EQ(slash.Wait(30000), 255);
    Program dashes(TERMPROBE_EXE, {"--help"}, options);
    EXPECT_EQ(dashes.Wait(30000), 0);
    // --help adds the switches of the command line's Linux side (--check).
    EXPECT_EQ(dashes.Out().substr(0, slash.Out().size()), slash.Out());
    EXPECT_NE(dashes.Out().find("\n--check "), std::string::npos) << dashes.Out();
}

}  // namespace
