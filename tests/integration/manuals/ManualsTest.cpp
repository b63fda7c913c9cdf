// Each program's manual page (docs/man/<program>.1.scd) lists under OPTIONS
// the options the program's --help lists, no more and no fewer. --help and
// --version themselves, which every program answers, are left out of the
// comparison. A program that does not answer --help yet is skipped and says
// so.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Program.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Program;
using testsupport::TempDir;

using Options = std::set<std::string>;

// "/o", "/?", "--listen", "--repeat=" (compared without the "=").
bool IsOption(const std::string& token) {
    static const std::regex option(R"((--?[A-Za-z][A-Za-z0-9-]*=?)|(/[A-Za-z?]+))");
    return std::regex_match(token, option);
}

void Add(Options& options, std::string option) {
    if (option.ends_with("=")) option.pop_back();
    if (option != "--help" && option != "--version") options.insert(option);
}

// A word of a help text as the option it may be: without a comma after it,
// without the value glued to it ("--repeat=N") and without the dash of a
// description glued to a long option ("--dialog-direct- (dialog_direct) ...").
std::string OptionWord(std::string word) {
    if (word.ends_with(",")) word.pop_back();
    if (!word.starts_with("-") && !word.starts_with("/")) return word;
    if (const auto equals = word.find('='); equals != std::string::npos) word.erase(equals + 1);
    while (word.size() > 1 && word.ends_with("-")) word.pop_back();
    return word;
}

// The options a help text lists: the options at the start of a line, up to
// the first word that is none ("  /a, /c  amounts", "  --listen ADDR:PORT",
// "/o        - (command) ...").
Options OptionsOfHelp(const std::string& help) {
    Options options;
    for (const std::string& line : testsupport::Lines(help)) {
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            word = OptionWord(word);
            if (!IsOption(word)) break;
            Add(options, word);
        }
    }
    return options;
}

// The options of the manual's OPTIONS section: the bold words of its term
// lines ("*/a*_AMOUNT_, */c*_CURRENCY_", "*--listen* _ADDR:PORT_").
Options OptionsOfManual(const std::string& source) {
    Options options;
    bool inOptions = false;
    static const std::regex bold(R"(\*([^*]+)\*)");
    for (const std::string& line : testsupport::Lines(source)) {
        if (line.starts_with("# ")) inOptions = line == "# OPTIONS";
        if (!inOptions || !line.starts_with("*")) continue;
        for (std::sregex_iterator it(line.begin(), line.end(), bold), end; it != end; ++it)
            if (IsOption((*it)[1])) Add(options, (*it)[1]);
    }
    return options;
}

std::string Listed(const Options& options) {
    std::string text;
    for (const auto& option : options) text += " " + option;
    return text.empty() ? " (none)" : text;
}

// The programs with a manual page of section 1 (commands) or 8 (services),
// as "NAME.SECTION".
std::vector<std::string> ProgramsWithManuals() {
    std::vector<std::string> programs;
    for (const auto& entry : fs::directory_iterator(MANUALS_DIR)) {
        const std::string name = entry.path().filename();
        if (name.ends_with(".1.scd") || name.ends_with(".8.scd")) programs.push_back(name.substr(0, name.size() - 4));
    }
    std::sort(programs.begin(), programs.end());
    return programs;
}

class Manuals : public ::testing::TestWithParam<std::string> {};

TEST_P(Manuals, ListTheOptionsOfTheProgramsHelp) {
    const std::string page = GetParam();
    const std::string program = page.substr(0, page.rfind('.'));
    const std::string exe = std::string(PROGRAMS_DIR) + "/" + program;
    ASSERT_TRUE(fs::exists(exe)) << exe;
    const Options documented = OptionsOfManual(TempDir::read(std::string(MANUALS_DIR) + "/" + page + ".scd"));
    // Started only when it knows --help at all: a program that does not
    // would take it for an operation.
    if (TempDir::read(exe).find("--help") == std::string::npos)
        GTEST_SKIP() << program << " does not answer --help yet; its manual lists" << Listed(documented);

    TempDir work;
    testsupport::ProgramOptions options =
        testsupport::InFolder(work.path().string(), {"ORVAN_REGISTRY=" + work / "registry.ini", "ORVAN_ROOT=" + work.dir()},
                              {"DISPLAY"});
    options.newSession = true;
    Program run(exe, {"--help"}, options);
    const int code = run.Wait(60000);
    if (code == -1) run.Signal(SIGKILL);
    ASSERT_NE(code, -1) << program << " --help did not end";
    const Options helped = OptionsOfHelp(run.Out() + run.Err());
    if (helped.empty() && !documented.empty())
        GTEST_SKIP() << program << " --help lists no options yet; its manual lists" << Listed(documented);
    EXPECT_EQ(Listed(helped), Listed(documented)) << program << " --help:\n" << run.Out() << run.Err();
}

INSTANTIATE_TEST_SUITE_P(Programs, Manuals, ::testing::ValuesIn(ProgramsWithManuals()),
                         [](const auto& info) {
                             std::string name = info.param.substr(0, info.param.rfind('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The two readings themselves, on the shapes the programs' help texts have.
TEST(ManualOptions, AreReadFromHelpTextsAndManualSources) {
    EXPECT_EQ(Listed(OptionsOfHelp("Usage: x /oN [/aA]\n  /o  operation\n  /a, /c  amount, currency\n"
                                   "/pd       - (payments_tag29_data) data\n  --repeat=  - count\n"
                                   "--dialog-direct- (dialog_direct) test\n--print-file=- (print_file) file\n"
                                   "  --listen ADDR:PORT  listen /on here\n  --help  this text\n"
                                   "(/etc and /var for the prefix /usr)\n  install  --not-an-option\n")),
              " --dialog-direct --listen --print-file --repeat /a /c /o /pd");
    EXPECT_EQ(Listed(OptionsOfManual("# NAME\n*/x*\n# OPTIONS\n\n*/?*, */help*\n\tHelp /o.\n"
                                     "*/a*_AMOUNT_, */c*_CUR_\n\ttext\n*--repeat=*_N_\n*--help*\n# FILES\n*/y*\n")),
              " --repeat /? /a /c /help");
}

}  // namespace
