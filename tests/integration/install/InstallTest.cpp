// The installation as an integrator gets it: "cmake --install" of this build
// into the test's own prefix, then what lies there (versioned libraries
// whose plain names still load, stripped binaries with their debug
// information beside them, the configuration naming the installed folders,
// the simulator finding its scenarios), and two cash registers built
// against it, through find_package(orvan) and through pkg-config, each
// running a purchase against the installed termsim with the installed
// configuration.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "InstalledTree.h"

namespace {

namespace fs = std::filesystem;
using installtest::Finished;
using installtest::Installed;
using installtest::ReplaceOnce;
using installtest::RunToEnd;
using testsupport::Program;
using testsupport::TempDir;

// Splits text at whitespace, so pkg-config's output and CONSUMER_FLAGS become separate compiler
// arguments; "-I/p/include -L/p/lib -lzelvan\n" gives three words, and empty text gives none.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A failed readelf run is recorded as a test failure, but its output is still returned, so the
// caller's searches then fail too.
std::string ReadElf(const std::string& what, const std::string& file) {
    const Finished run = RunToEnd(READELF_EXE, {"--wide", what, file});
    EXPECT_EQ(run.code, 0) << run.err;
    return run.out;
}

// For version 1.2.3, libzelvan.so.1.2.3 must be a real file, libzelvan.so.1 must link to it, and
// libzelvan.so must link to libzelvan.so.1.
TEST_F(Installed, LibrariesCarryVersionedNamesAndThePlainNamesStayLoadable) {
    const std::string version = std::to_string(VERSION_MAJOR) + "." + std::to_string(VERSION_MINOR) + "." +
                                std::to_string(VERSION_PATCH);
    for (const std::string name : {"libzelvan", "libdorvix", "libdialogs", "libdialogs-fltk"}) {
        SCOPED_TRACE(name);
        const std::string file = Prefix("lib/" + name + ".so." + version);
        const std::string soname = name + ".so." + std::to_string(VERSION_MAJOR);
        // symlink_status does not follow links, so a symlink at the fully versioned name fails
        // this check.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        // read_symlink compares the link's stored text, so the link must hold the bare relative
        // file name, not an absolute path.
        EXPECT_EQ(fs::read_symlink(Prefix("lib/" + soname)), name + ".so." + version);
        // The libraries are loaded by their SONAME files; the plain names,
        // for linking, are installed too (the development package's).
        EXPECT_EQ(fs::read_symlink(Prefix("lib/" + name + ".so")), soname);
        // The dynamic section must carry the major-only name, e.g. "Library soname:
        // [libzelvan.so.1]", which is the name the loader looks up.
        EXPECT_NE(ReadElf("--dynamic", file).find("Library soname: [" + soname + "]"), std::string::npos);
    }
}

TEST_F(Installed, BinariesAreStrippedAndTheirDebugInformationIsKeptByBuildId) {
    // RELEASE_BUILD is a build-time constant; in a debug build the stripping checks below would
    // fail.
    if (!RELEASE_BUILD) GTEST_SKIP() << "a debug build is installed as it was built, not stripped";
    // The plain .so names are links; readelf opens their target.
    for (const std::string file : {"lib/libzelvan.so", "lib/libdorvix.so", "bin/termsim", "bin/termprobe"}) {
        SCOPED_TRACE(file);
        // The section list shows whether debug data and the symbol table remain; the notes carry
        // the build ID. Both are searched as one text.
        const std::string facts = ReadElf("--sections", Prefix(file)) + ReadElf("--notes", Prefix(file));
        EXPECT_EQ(facts.find(".debug_info"), std::string::npos);
        EXPECT_EQ(facts.find(".symtab"), std::string::npos);
        std::smatch id;
        // The first two hex digits of the build ID name a folder, and the rest names the file. ID
        // 3fa9c2 maps to lib/debug/.build-id/3f/a9c2.debug.
        ASSERT_TRUE(std::regex_search(facts, id, std::regex("Build ID: ([0-9a-f]{2})([0-9a-f]+)")));
        const std::string debug = Prefix("lib/debug/.build-id/" + id[1].str() + "/" + id[2].str() + ".debug");
        ASSERT_TRUE(fs::exists(debug));
        EXPECT_NE(ReadElf("--sections", debug).find(".debug_info"), std::string::npos);
    }
}

TEST_F(Installed, TheConfigurationNamesTheInstalledFoldersWhichOthersCannotEnter) {
    const std::string registry = TempDir::read(Prefix("etc/orvan/registry.ini"));
    // Each expected line is searched with a newline on both sides, so it must be a whole line. A
    // longer path with the same start does not match.
    for (const std::string& line : {"IniPath=" + Prefix("etc/orvan/"), "WorkPath=" + Prefix("var/lib/orvan/work/"),
                                   "ExchangePath=" + Prefix("var/lib/orvan/exchange/"),
                                   "DialogsPath=" + Prefix("lib/libdialogs.so.") + std::to_string(VERSION_MAJOR),
                                   "LocationPath=" + Prefix("lib/libdorvix.so.") + std::to_string(VERSION_MAJOR)})
        EXPECT_NE(registry.find("\n" + line + "\n"), std::string::npos) << line << "\n" << registry;
    EXPECT_NE(TempDir::read(Prefix("etc/orvan/zelvan.ini")).find("\nDataPath=" + Prefix("var/lib/orvan/") + "\n"),
              std::string::npos);
    for (const char* table : {"zudorur.ini", "ops.ini", "rc_conv.ini", "rc_res.ini"})
        EXPECT_TRUE(fs::exists(Prefix(std::string("etc/orvan/") + table))) << table;
    // Every path the gateway's configuration names lies in the installation.
    const std::string gateway = TempDir::read(Prefix("etc/orvan/gateway/default.conf"));
    for (const std::string& line : {"registry = " + Prefix("etc/orvan/registry.ini"),
                                   "token_file = " + Prefix("etc/orvan/gateway/token"),
                                   "journal = " + Prefix("var/lib/orvan-gateway/default.sqlite")})
        EXPECT_NE(gateway.find("\n" + line + "\n"), std::string::npos) << line << "\n" << gateway;
    EXPECT_TRUE(fs::is_directory(Prefix("var/lib/orvan-gateway")));
    // The mode is masked with 07777 to drop the file-type bits. 02770 is setgid plus full access
    // for owner and group, and nothing for others.
    for (const char* folder : {"var/lib/orvan", "var/lib/orvan/work", "var/lib/orvan/exchange"}) {
        struct stat facts {};
        ASSERT_EQ(stat(Prefix(folder).c_str(), &facts), 0) << folder;
        EXPECT_EQ(facts.st_mode & 07777, 02770u) << folder;
    }
}

TEST_F(Installed, TermsimFindsItsScenariosInTheDataFolderUnlessTermsimScenariosNamesAnother) {
    // TERMSIM_SCENARIOS is named in InFolder's third list, so the reported path must be the
    // installed share folder.
    const Finished shipped = RunToEnd(Prefix("bin/termsim"), {"--check", "purchase-approved"},
                                 testsupport::InFolder("/", {}, {"TERMSIM_SCENARIOS"}));
    EXPECT_EQ(shipped.code, 0) << shipped.err;
    EXPECT_EQ(shipped.out,
              "ok: " + Prefix("share/orvan/termsim/scenarios/purchase-approved.sim") + " is a valid scenario\n");

    TempDir own;
    // Any valid scenario will do. What matters is that --check reports this folder's file, not the
    // shipped one.
    own.write("purchase-approved.sim", "send ENDTR\nexpect OK\n");
    const Finished chosen = RunToEnd(Prefix("bin/termsim"), {"--check", "purchase-approved"},
                                testsupport::InFolder("/", {"TERMSIM_SCENARIOS=" + own.path().string()}));
    EXPECT_EQ(chosen.code, 0) << chosen.err;
    EXPECT_EQ(chosen.out, "ok: " + (own / "purchase-approved.sim") + " is a valid scenario\n");
}

// A cash register built against the installation, and how.
struct Consumer {
    const char* name;
    const char* source;      // in consumer/
    // A non-empty value selects the direct compiler build with these pkg-config modules; an empty
    // value selects the CMake build.
    const char* pkgconfig;   // empty: built with find_package(orvan)
    // Used only in the CMake build, as the target to build and as the file name under build/.
    const char* cmakeTarget;
};

void PrintTo(const Consumer& consumer, std::ostream* out) { *out << consumer.name; }

// Each source is built both ways. The two pkg-config builds use different modules, so both
// installed .pc files are exercised.
const Consumer kConsumers[] = {
    {"CThroughTheCMakePackage", "consumer.c", "", "consumer_c"},
    {"CxxThroughTheCMakePackage", "consumer.cpp", "", "consumer_cxx"},
    {"CThroughPkgConfig", "consumer.c", "orvan-dorvix", ""},
    {"CxxThroughPkgConfig", "consumer.cpp", "orvan-zelvan", ""},
};

class Consumers : public Installed, public ::testing::WithParamInterface<Consumer> {
protected:
    // The program built against the installed tree.
    std::string Build() {
        const Consumer& c = GetParam();
        if (*c.pkgconfig) {
            // PKG_CONFIG_PATH points at the installed lib/pkgconfig, so the flags come from the
            // installed .pc files.
            const Finished flags = RunToEnd(PKG_CONFIG_EXE, {"--cflags", "--libs", c.pkgconfig},
                                       testsupport::InFolder("", {"PKG_CONFIG_PATH=" + Prefix("lib/pkgconfig")}));
            EXPECT_EQ(flags.code, 0) << flags.err;
            // A .cpp source is compiled as C++11 with CXX_COMPILER, and anything else as C99 with
            // C_COMPILER. -Werror makes any warning from the installed headers fail the build.
            const bool cxx = std::string(c.source).ends_with(".cpp");
            std::vector<std::string> args{cxx ? "-std=c++11" : "-std=c99", "-Wall", "-Wextra", "-Werror",
                                          std::string(CONSUMER_DIR) + "/" + c.source, "-o", work_ / "consumer"};
            // " " CONSUMER_FLAGS is literal concatenation, so the extra flags join pkg-config's
            // output after a space.
            for (const auto& word : Words(flags.out + " " CONSUMER_FLAGS)) args.push_back(word);
            const Finished built = RunToEnd(cxx ? CXX_COMPILER : C_COMPILER, args);
            EXPECT_EQ(built.code, 0) << built.out << built.err;
            return work_ / "consumer";
        }
        // CMAKE_PREFIX_PATH at the prefix lets find_package(orvan) in consumer/ resolve to the
        // installed package files.
        const Finished configured =
            RunToEnd(CMAKE_EXE, {"-S", CONSUMER_DIR, "-B", work_ / "build", "-G", CMAKE_GENERATOR_NAME,
                                 "-DCMAKE_PREFIX_PATH=" + prefix_->path().string(),
                                 std::string("-DCMAKE_C_COMPILER=") + C_COMPILER,
                                 std::string("-DCMAKE_CXX_COMPILER=") + CXX_COMPILER,
                                 "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror " CONSUMER_FLAGS,
                                 "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror " CONSUMER_FLAGS});
        EXPECT_EQ(configured.code, 0) << configured.out << configured.err;
        // Only the chosen target is built, so a fault in one consumer does not hide behind
        // another.
        const Finished built = RunToEnd(CMAKE_EXE, {"--build", work_ / "build", "--target", c.cmakeTarget});
        EXPECT_EQ(built.code, 0) << built.out << built.err;
        // This assumes the target's program lands in the build folder's root under the target's
        // name.
        return work_ / ("build/" + std::string(c.cmakeTarget));
    }

    // A fresh folder per test, holding the built consumer and its CMake build tree.
    TempDir work_;
};

TEST_P(Consumers, BuildAgainstTheInstallationAndRunAPurchaseOnTheInstalledTermsim) {
    const std::string consumer = Build();
    ASSERT_TRUE(fs::exists(consumer));

    const Program::Options quiet = testsupport::InFolder("/", {}, {"TERMSIM_SCENARIOS"});
    // Port 0 lets the system choose a free port; termsim reports it on its first line of output.
    Program termsim(Prefix("bin/termsim"),
                    {"--listen", "127.0.0.1:0", "--accept-timeout", "60s", "--quiet", "purchase-approved"}, quiet);
    const std::string listening = termsim.Line(20000);
    std::smatch port;
    // regex_match must cover the whole line. port[1] holds the number that replaces 8000 in
    // zudorur.ini.
    ASSERT_TRUE(std::regex_match(listening, port, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)")))
        << listening << termsim.Err();

    // The installed configuration as it stands, but for the simulator's
    // port, and with the trace on, which goes to DataPath.
    std::string settings = TempDir::read(Prefix("etc/orvan/zudorur.ini"));
    // The shipped file is expected to hold exactly the line PORT_IP=8000. The ASSERT stops the
    // test if the default changed.
    ASSERT_TRUE(ReplaceOnce(settings, "\nPORT_IP=8000\n", "\nPORT_IP=" + port[1].str() + "\n"));
    prefix_->write("etc/orvan/zudorur.ini", settings);
    std::string library = TempDir::read(Prefix("etc/orvan/zelvan.ini"));
    // Turning the trace on makes the library write zelvan.log. The checks at the end expect it
    // under DataPath, var/lib/orvan, and never in lib/.
    ASSERT_TRUE(ReplaceOnce(library, "\n;LogType=0\n", "\nLogType=2\nConsole=0\n"));
    prefix_->write("etc/orvan/zelvan.ini", library);

    const Finished purchase = RunToEnd(consumer, {},
                                       testsupport::InFolder(work_.path().string(),
                                                             {"ORVAN_REGISTRY=" + Prefix("etc/orvan/registry.ini"),
                                                              "ORVAN_ROOT=" + Prefix("etc/orvan/"),
                                                              "LD_LIBRARY_PATH=" + Prefix("lib")}));
    // termsim is awaited first. With purchase-approved it exits 0 only after the scenario ran
    // through.
    EXPECT_EQ(termsim.Wait(30000), 0) << termsim.Out() << termsim.Err();
    EXPECT_EQ(purchase.code, 0) << purchase.out << purchase.err;
    EXPECT_EQ(purchase.out, "result 0 response code 000\n");
    EXPECT_EQ(TempDir::read(Prefix("var/lib/orvan/exchange/rc.txt")), "000\n");
    EXPECT_EQ(TempDir::read(Prefix("var/lib/orvan/exchange/output.txt")).substr(0, 4), "000\n");
    // A run of 60 dashes in the log shows the trace was actually written.
    EXPECT_NE(TempDir::read(Prefix("var/lib/orvan/zelvan.log")).find(std::string(60, '-')), std::string::npos);
    EXPECT_FALSE(fs::exists(Prefix("lib/zelvan.log")));
}

// Each case takes its name from Consumer::name, e.g.
// Installed/Consumers.BuildAgainstTheInstallationAndRunAPurchaseOnTheInstalledTermsim/CThroughPkgConfig.
INSTANTIATE_TEST_SUITE_P(Installed, Consumers, ::testing::ValuesIn(kConsumers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
