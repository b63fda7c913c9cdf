/*
 * Tests reading and writing INI settings files and finding where such a file lives. An INI object
 * reads its file on each query, matching section and key names without regard to case, while
 * Held() answers from one reading it copies. The Set methods rewrite the file in place, and
 * ReadIniFile fills Sections() by rules of its own. IniPath and IniSearch take the first existing
 * candidate among ./, ./ini/, ../ini/, the root's it/ folder and the library's own folder. They
 * fall back to the Path in the root's itsettings.ini, then to the root. IniSearch keeps its
 * answers yet must find them again after any change.
 */
#include "config/INI.h"
#include "config/IniSearch.h"

#include "ri/File.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

using ri::INI;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// Empty section or key names, a missing section and a missing file all give the default. Blanks
// around the equals sign are dropped.
TEST(INI, ReadsStringsAndIntegersWithDefaults) {
    TempDir dir;
    const INI ini(dir.write("zelvan.ini",
                            "[Settings]\n"
                            "LogType=3\n"
                            "console = -1\n"
                            "Encoding=UTF-8\n"
                            "Long=" + std::string(1500, 'x') + "\n"
                            "Junk=7days\n"
                            "[Port]\n"
                            "Port=COM2\n"));
    // The file is never created. Every read gives the default, as the last string case and the
    // last line show.
    const INI missing(dir / "missing.ini");

    // Holds a reference, so one loop covers both the existing and the missing file.
    struct StrCase { const INI& ini; std::string section, key, expected; };
    for (const auto& c : std::vector<StrCase>{{ini, "Settings", "Encoding", "UTF-8"},
                                              {ini, "SETTINGS", "encoding", "UTF-8"},
                                              {ini, "Port", "port", "COM2"},
                                              {ini, "Settings", "Port", "def"},
                                              {ini, "", "Encoding", "def"},
                                              {ini, "Settings", "", "def"},
                                              {missing, "Settings", "Encoding", "def"}})
        EXPECT_EQ(c.ini.GetStr(c.section, c.key, "def"), c.expected) << c.section << "/" << c.key;
    // Of 1500 characters only 1022 are returned.
    EXPECT_EQ(ini.GetStr("Settings", "Long", ""), std::string(1022, 'x'));
    EXPECT_EQ(ini.GetMainStr("Encoding", ""), "UTF-8");
    EXPECT_EQ(ini.GetMainStr("", "def"), "def");

    struct IntCase { std::string key; int expected; };
    // The leading integer is read: "7days" gives 7. "UTF-8" gives 0 rather than the default,
    // because the key exists. Only an absent or empty key gives 55.
    for (const auto& c : std::vector<IntCase>{{"LogType", 3}, {"Console", -1}, {"Junk", 7}, {"Encoding", 0}, {"None", 55}, {"", 55}})
        EXPECT_EQ(ini.GetMainInt(c.key, 55), c.expected) << c.key;
    // The key exists under Settings, but an empty section name still returns the default.
    EXPECT_EQ(ini.GetInt("", "LogType", 55), 55);
    EXPECT_EQ(missing.GetMainInt("LogType", -1), -1);
}

// A held copy answers from its one reading; the file itself is read anew.
TEST(INI, HeldReadsAnswerFromOneReading) {
    TempDir dir;
    const std::string path = dir.write("zelvan.ini", "[Settings]\nLogType=3\nEncoding=\"CP866\"\n");
    const ri::INI file(path);
    const ri::INI held = file.Held();
    dir.write("zelvan.ini", "[Settings]\nLogType=5\n");
    EXPECT_EQ(held.GetMainInt("LogType", -1), 3);
    // The held copy drops the quotes around "CP866".
    EXPECT_EQ(held.GetMainStr("Encoding", ""), "CP866");
    EXPECT_EQ(held.GetMainStr("DataPath", "none"), "none");
    // The plain object reads the rewritten file, so LogType is 5 and Encoding, now gone, falls
    // back to its default.
    EXPECT_EQ(file.GetMainInt("LogType", -1), 5);
    EXPECT_EQ(file.GetMainStr("Encoding", "none"), "none");
    // A new Held() copies the current reading, not the first one.
    EXPECT_EQ(file.Held().GetMainInt("LogType", -1), 5);
}

// Empty section or key names are ignored by every setter, so no file is created.
TEST(INI, EmptyNamesNeverTouchTheFile) {
    TempDir dir;
    INI ini(dir / "untouched.ini");
    ini.SetStr("", "k", "v");
    ini.SetStr("Settings", "", "v");
    ini.SetMainStr("", "v");
    EXPECT_EQ(ini.GetStr("Settings", "", "d"), "d");
    EXPECT_FALSE(std::filesystem::exists(dir / "untouched.ini"));
}

// Writing to a missing file creates it. A new section follows a blank line. A case-insensitive
// match rewrites the existing "Baud" line, so -9600 is replaced and the first spelling stays.
TEST(INI, WritesCreateTheFileAndKeepOtherLines) {
    TempDir dir;
    INI ini(dir / "zelvan.ini");
    ini.SetMainInt("LogType", 4);
    ini.SetMainStr("Encoding", "UTF-8");
    ini.SetInt("Port", "Baud", -9600);
    ini.SetStr("port", "baud", "19200");
    EXPECT_EQ(TempDir::read(ini.GetFileName()),
              "[Settings]\nLogType=4\nEncoding=UTF-8\n\n[Port]\nBaud=19200\n");
    EXPECT_EQ(ini.GetMainInt("LogType", 0), 4);

    // Comment lines are kept. The matched line keeps the file's spelling "LogType" and loses its
    // trailing blanks.
    INI other(dir.write("handmade.ini", "; my notes\n[Settings]\nLogType=1  \n# kept\n"));
    other.SetMainStr("logtype", "2");
    EXPECT_EQ(TempDir::read(other.GetFileName()), "; my notes\n[Settings]\nLogType=2\n# kept\n");
}

// The name is not checked or normalized, and an empty name is allowed.
TEST(INI, FileNameIsKeptAsGiven) {
    INI ini(std::string("some/where.ini"));
    EXPECT_EQ(ini.GetFileName(), "some/where.ini");
    ini.SetFileName("other.ini");
    EXPECT_EQ(ini.GetFileName(), "other.ini");
    EXPECT_EQ(INI(std::string()).GetFileName(), "");
}

// GetSection appends and never clears. It skips ';' and '#' lines, lines without '=', and lines
// with an empty name. It trims the name and value, splits at the first '=', and also collects a
// later "[tags]" section, since headers match without regard to case.
TEST(INI, GetSectionAppendsNameValueLines) {
    TempDir dir;
    const INI ini(dir.write("s.ini",
                            "[Tags]\n"
                            "; comment=1\n"
                            "#hash=2\n"
                            "amount=100\n"
                            "=nameless\n"
                            "bare\n"
                            "url = a=b \n"
                            "[Other]\n"
                            "x=1\n"
                            "[tags]\n"
                            "late=3\n"));
    // The entry already in the list stays first.
    INI::DataList out = {{"kept", "first"}};
    ini.GetSection("TAGS", &out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].name, "kept");
    EXPECT_EQ(out[1].name, "amount");
    EXPECT_EQ(out[1].value, "100");
    EXPECT_EQ(out[2].name, "url");
    EXPECT_EQ(out[2].value, "a=b");
    EXPECT_EQ(out[3].name, "late");

    // An empty name, a missing section and a null list all leave the list unchanged, as does a
    // missing file.
    ini.GetSection("", &out);
    ini.GetSection("Missing", &out);
    ini.GetSection("Tags", nullptr);
    EXPECT_EQ(out.size(), 4u);
    INI(dir / "none.ini").GetSection("Tags", &out);
    EXPECT_EQ(out.size(), 4u);
}

// Replaces the list with the headers in file order. "[b]" is dropped as a case-insensitive repeat
// of "[B]", and keys before any header are ignored. A missing file leaves the list empty, and a
// null pointer is accepted.
TEST(INI, GetSectionsReplacesTheList) {
    TempDir dir;
    const INI ini(dir.write("s.ini", "x=0\n[B]\n[A]\na=1\n[b]\n"));
    std::vector<std::string> names = {"stale"};
    ini.GetSections(&names);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "A"}));
    INI(dir / "none.ini").GetSections(&names);
    EXPECT_TRUE(names.empty());
    ini.GetSections(nullptr);
}

// Unlike GetSection, names and values are not trimmed, quotes stay, repeated keys are all kept,
// and section names are case-sensitive. Header lines are trimmed before the brackets are checked,
// but the name inside is not. Lines before any header or under "[]" are dropped. An unclosed
// header is ignored, so "after" stays in Main.
TEST(INI, ReadIniFileParsesSectionsOfItsOwn) {
    TempDir dir;
    INI ini(dir.write("r.ini",
                      "orphan=before any header\n"
                      "  [Main]  \n"
                      "key = value \n"
                      "key=second\n"
                      "quoted=\"q\"\n"
                      "; note=1\n"
                      "#note=2\n"
                      "bare line\n"
                      "[broken header\n"
                      "after=still main\n"
                      "[ Spaced ]\n"
                      "a=b=c\n"
                      "[]\n"
                      "lost=empty section name\n"
                      "[main]\n"
                      "case=separate\n"));
    ini.ReadIniFile();
    const auto& sections = ini.Sections();
    ASSERT_EQ(sections.size(), 3u);

    const auto& main = sections.at("Main");
    ASSERT_EQ(main.size(), 4u);
    EXPECT_EQ(main[0].name, "key ");
    EXPECT_EQ(main[0].value, " value");
    EXPECT_EQ(main[1].value, "second");
    EXPECT_EQ(main[2].value, "\"q\"");
    EXPECT_EQ(main[3].name, "after");

    const auto& spaced = sections.at(" Spaced ");
    ASSERT_EQ(spaced.size(), 1u);
    EXPECT_EQ(spaced[0].name, "a");
    EXPECT_EQ(spaced[0].value, "b=c");
    EXPECT_EQ(sections.at("main").size(), 1u);
}

// Reads that fail, whether the file is missing or the name is empty, keep what was read before. A
// later file's sections are added beside the earlier ones, with NUL bytes kept in names.
TEST(INI, ReadIniFileOnMissingOrGarbledFilesKeepsWhatItHas) {
    TempDir dir;
    INI ini(dir.write("a.ini", "[S]\nk=1\n"));
    ini.ReadIniFile();
    ini.SetFileName(dir / "missing.ini");
    ini.ReadIniFile();
    ini.SetFileName("");
    ini.ReadIniFile();
    ini.SetFileName(dir.write("g.ini", std::string("[\xff]\x00=\x01\n[\n=x\n\x00=y", 15)));
    ini.ReadIniFile();
    ASSERT_EQ(ini.Sections().size(), 2u);
    EXPECT_EQ(ini.Sections().at("S").size(), 1u);
    ASSERT_EQ(ini.Sections().at("\xff").size(), 2u);
    EXPECT_EQ(ini.Sections().at("\xff")[0].value, "x");
    EXPECT_EQ(ini.Sections().at("\xff")[1].name, std::string(1, '\0'));
}

// Runs the search from a temporary current directory with a temporary root.
class IniPathSearch : public testing::Test {
protected:
    // Moves into a fresh folder under the temporary root, so the "./", "./ini/" and "../ini/"
    // candidates all land inside it.
    void SetUp() override {
        old_ = std::filesystem::current_path();
        std::filesystem::create_directories(dir_.path() / "cwd");
        std::filesystem::current_path(dir_.path() / "cwd");
    }
    // The working folder is restored before the temporary folder is removed. The file in the
    // library's own folder lies outside the temporary tree, so it is removed here.
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::error_code ec;
        if (!ownFile_.empty())
            std::filesystem::remove(ownFile_, ec);
    }
    std::string Find(std::string* folder = nullptr) { return INI::IniPath(name_, folder); }

    TempDir dir_;
    // Ends in a slash, so candidates are made by plain concatenation.
    const std::string root_ = dir_.dir() + "root/";
    // Declared after root_, so it is built from a root_ that already has its value.
    ScopedEnv env_{"ORVAN_ROOT", root_};
    // The process id keeps runs in parallel from sharing a file in the library's folder.
    const std::string name_ = "zelvan-" + std::to_string(::getpid()) + ".ini";
    std::string ownFile_;
    std::filesystem::path old_;
};

TEST_F(IniPathSearch, TakesTheFirstCandidateThatExists) {
    // The library's own folder is the last candidate. An empty path would turn "own" into "/",
    // which the assertion rules out.
    const std::string own = ri::File::GetDllPath() + "/";
    ASSERT_NE(own, "/");
    // Candidates from last to first: each new file must win over the others.
    struct Step { std::string file, path, folder; };
    // Files are written from the lowest priority up, so each new file must become the answer.
    // Relative candidates come back as relative paths.
    const std::vector<Step> steps = {
        {own + name_, own + name_, own},
        {root_ + "it/" + name_, root_ + "it/" + name_, root_ + "it/"},
        {dir_ / ("ini/" + name_), "../ini/" + name_, "../ini/"},
        {dir_ / ("cwd/ini/" + name_), "./ini/" + name_, "./ini/"},
        {dir_ / ("cwd/" + name_), "./" + name_, "./"},
    };
    // Set before any file is written, so TearDown removes it even if an assertion stops the test.
    ownFile_ = own + name_;
    for (const auto& step : steps) {
        std::filesystem::create_directories(std::filesystem::path(step.file).parent_path());
        ASSERT_EQ(ri::File::WriteFile(step.file, "[Settings]\n"), 0) << step.file;
        // A sentinel that shows whether the folder argument was written.
        std::string folder = "unset";
        EXPECT_EQ(Find(&folder), step.path);
        EXPECT_EQ(folder, step.folder);
        EXPECT_EQ(Find(), step.path);
    }
}

// Nothing exists, so the answer is the root. Then a non-empty Path in itsettings.ini is used
// without checking that it exists, with a slash added. An empty Path falls back to the root again.
TEST_F(IniPathSearch, FallsBackToTheSettingsFileThenToTheRoot) {
    std::string folder;
    EXPECT_EQ(Find(&folder), root_ + name_);
    EXPECT_EQ(folder, root_);

    std::filesystem::create_directories(root_);
    ri::File::WriteFile(root_ + "itsettings.ini", "[Settings]\nPath=/opt/zelvan\n");
    EXPECT_EQ(Find(&folder), "/opt/zelvan/" + name_);   // whether it exists or not
    EXPECT_EQ(folder, "/opt/zelvan/");

    ri::File::WriteFile(root_ + "itsettings.ini", "[Settings]\nPath=\n");
    EXPECT_EQ(Find(&folder), root_ + name_);
}

// An empty variable gives "/etc/orvan/", and a slash is appended when missing.
TEST_F(IniPathSearch, RootDefaultsToEtcOrvan) {
    {
        ScopedEnv unset("ORVAN_ROOT", "");
        EXPECT_EQ(INI::Root(), "/etc/orvan/");
    }
    ScopedEnv noSlash("ORVAN_ROOT", "/srv/orvan");
    EXPECT_EQ(INI::Root(), "/srv/orvan/");
}

// The const char* constructor searches for the file. A std::string one takes the name as given.
TEST_F(IniPathSearch, SearchingConstructorUsesTheFoundFile) {
    ri::File::WriteFile(dir_ / ("cwd/" + name_), "[Settings]\nLogType=5\n");
    const INI ini(name_.c_str());
    EXPECT_EQ(ini.GetFileName(), "./" + name_);
    EXPECT_EQ(ini.GetMainInt("LogType", -1), 5);
}

}  // namespace

namespace {

// Sets the modification time of a file or folder far into the past, so
// that any later change to it shows in its stamp.
void Age(const std::string& path) {
    // Sets both the access and the modification time. The ASSERT only leaves this helper, not the
    // test calling it.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A search kept from before ends where a new search would after each
// change of the folders: the answer is found again, not served stale. Both
// ways of keeping answers: watched folders, and looks at the same names
// trusting every stamp at once (settledSeconds 0).
TEST(IniSearch, AKeptAnswerFollowsTheFolders) {
    // Runs the same steps for both ways of keeping answers, each with its own temporary root.
    for (const bool watched : {true, false}) {
        TempDir root;
        const ScopedEnv rootEnv("ORVAN_ROOT", root.path().string());
        std::filesystem::create_directories(root / "till/work");
        const testsupport::ScopedCurrentPath here(root / "till/work");
        // Aged folders start with stamps far from now, so any later change moves them.
        for (const std::string& folder : {root / "till/work", root / "till", root.path().string()}) Age(folder);
        // Steps are taken in order, each expecting the answer a fresh search would give after its
        // change.
        ri::IniSearch search(0, watched);
        const std::string top = root.dir();

        struct Step {
            const char* what;
            std::function<void()> change;
            std::string expected;
        };
        const std::vector<Step> steps = {
            {"nowhere: the root", [] {}, top},
            {"kept", [] {}, top},
            {"itsettings.ini names a folder", [&] { Age(root.write("itsettings.ini", "[Settings]\nPath=/opt/x\n")); },
             "/opt/x/"},
            {"itsettings.ini rewritten", [&] { root.write("itsettings.ini", "[Settings]\nPath=/opt/yy\n"); },
             "/opt/yy/"},
            {"made in root/it", [&] {
                 // The new file and folder are both set back to the old stamp. Only the folder's
                 // appearance can change the answer.
                 Age(root.write("it/x.ini", ""));
                 Age(root / "it");
             },
             top + "it/"},
            {"kept in root/it", [] {}, top + "it/"},
            {"made in ../ini", [&] { root.write("till/ini/x.ini", ""); }, "../ini/"},
            {"made in the current folder", [&] { root.write("till/work/x.ini", ""); }, "./"},
            {"removed from the current folder", [&] { std::filesystem::remove(root / "till/work/x.ini"); }, "../ini/"},
            {"../ini renamed away", [&] { std::filesystem::rename(root / "till/ini", root / "till/old"); }, top + "it/"},
            {"made in ./ini", [&] { root.write("till/work/ini/x.ini", ""); }, "./ini/"},
        };
        // Each step follows the one before, so a stale answer kept from any earlier step fails
        // here.
        for (const auto& step : steps) {
            step.change();
            EXPECT_EQ(search.Find("x.ini"), step.expected) << step.what << (watched ? " (watched)" : " (looked at)");
        }
    }
}

// Watched folders need no settled stamps: a change right after a search,
// in the same tick, with the same size, is not missed, and a change of a
// file that is not searched for keeps the answers.
TEST(IniSearch, WatchedAnswersSeeChangesAtOnce) {
    TempDir root;
    const ScopedEnv rootEnv("ORVAN_ROOT", root.path().string());
    std::filesystem::create_directories(root / "work");
    const testsupport::ScopedCurrentPath here(root / "work");
    // The default search uses watched folders, per the test name.
    ri::IniSearch search;
    root.write("itsettings.ini", "[Settings]\nPath=/opt/a\n");
    EXPECT_EQ(search.Find("x.ini"), "/opt/a/");
    // Rewritten at once, likely within the same tick, and the new Path must still be seen.
    root.write("itsettings.ini", "[Settings]\nPath=/opt/b\n");
    EXPECT_EQ(search.Find("x.ini"), "/opt/b/");
    // A file other than the one searched for must not change the answer.
    root.write("work/other.txt", "unrelated");
    EXPECT_EQ(search.Find("x.ini"), "/opt/b/");
    root.write("work/x.ini", "");
    EXPECT_EQ(search.Find("x.ini"), "./");
    // A different name has its own answer, falling back to the Path.
    EXPECT_EQ(search.Find("y.ini"), "/opt/b/");
    std::filesystem::remove(root / "work/x.ini");
    EXPECT_EQ(search.Find("x.ini"), "/opt/b/");
    // A link found is followed, so its target is looked at every time.
    root.write("elsewhere/x.ini", "");
    // The link in the current folder points to a real file, so "./" wins.
    std::filesystem::create_symlink(root / "elsewhere/x.ini", root / "work/x.ini");
    EXPECT_EQ(search.Find("x.ini"), "./");
    // Removing the target breaks the link, and the folder stops counting.
    std::filesystem::remove(root / "elsewhere/x.ini");
    EXPECT_EQ(search.Find("x.ini"), "/opt/b/");
}

// A child of a fork searches with a watch of its own: its searches take
// nothing from the parent's, which still hears of a change the child made.
TEST(IniSearch, AChildOfAForkLeavesItsParentsChanges) {
    TempDir root;
    const ScopedEnv rootEnv("ORVAN_ROOT", root.path().string());
    std::filesystem::create_directories(root / "work");
    const testsupport::ScopedCurrentPath here(root / "work");
    ri::IniSearch search;
    ASSERT_EQ(search.Find("x.ini"), root.dir());
    // Forked after a first search, so the child starts with the parent's kept answer.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Reports through its exit code, which the parent checks.
    if (child == 0) {
        // No gtest in the child: its exit code says what it found.
        const bool before = search.Find("x.ini") == root.dir();
        root.write("work/x.ini", "");
        const bool after = search.Find("x.ini") == "./";
        ::_exit(before && after ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The parent must see the file its child made.
    EXPECT_EQ(search.Find("x.ini"), "./");
}

// An answer follows the current folder it is asked from: two current
// folders in turn, and a folder that takes another's name is still searched
// as itself.
TEST(IniSearch, AnswersFollowTheCurrentFolder) {
    // Both modes face the same folder switches.
    for (const bool watched : {true, false}) {
        TempDir root;
        const ScopedEnv rootEnv("ORVAN_ROOT", root.path().string());
        Age(root.write("a/x.ini", ""));
        std::filesystem::create_directories(root / "b");
        // Aged so that neither mode can take the setup itself for a change.
        for (const std::string& folder : {root / "a", root / "b", root.path().string()}) Age(folder);
        ri::IniSearch search(0, watched);
        // Two rounds, so answers kept for each folder are used again.
        for (int round = 0; round < 2; ++round) {
            {
                const testsupport::ScopedCurrentPath here(root / "a");
                EXPECT_EQ(search.Find("x.ini"), "./") << round << watched;
            }
            const testsupport::ScopedCurrentPath here(root / "b");
            EXPECT_EQ(search.Find("x.ini"), root.dir()) << round << watched;
        }
        const testsupport::ScopedCurrentPath here(root / "b");
        // The working folder keeps its identity but takes the name "a". It has no x.ini, so the
        // answer is still the root.
        std::filesystem::rename(root / "a", root / "c");
        std::filesystem::rename(root / "b", root / "a");
        EXPECT_EQ(search.Find("x.ini"), root.dir()) << watched;
    }
}

}  // namespace
