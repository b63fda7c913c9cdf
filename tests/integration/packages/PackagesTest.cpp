// The Debian packages of this build, made with CPack once for all tests:
// lintian finds nothing to report, every program and configuration file
// has its manual page and every binary is hardened (read from the packages
// unpacked into a folder of the test's own); and installed into this
// machine with apt as the README says, a purchase is run by an unprivileged member of the
// installation's group with the installed termprobe against the installed
// termsim and the installed configuration, the configuration is kept when
// the packages are installed again over a change, and everything is removed
// and purged so that the machine is as before. Root only; it runs alone (it
// changes /etc/orvan, /var/lib/orvan and the group list, which other tests
// could see), and it leaves alone a machine that already has an Orvan
// installation.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Program.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Program;
using testsupport::TempDir;

constexpr int kStepMs = 300000;
const std::string kSo = ORVAN_SOVERSION;
const std::vector<std::string> kPackages{"python3-orvan",     "orvan-gateway",   "orvan-dbg",
                                         "orvan-dev",         "orvan-tools",     "orvan-tools-gui", "orvan-termsim",
                                         "orvan",             "libzelvan" + kSo, "libdorvix" + kSo,
                                         "libdialogs" + kSo,  "libdialogs-fltk" + kSo};
// The unit "portanchor install" writes, and the link that enables it.
const std::string kUnit = "/etc/systemd/system/NUVPortAnchorService.service";
const std::string kUnitLink = "/etc/systemd/system/multi-user.target.wants/NUVPortAnchorService.service";
constexpr int kNobody = 65534;

struct Finished {
    int code;
    std::string out;
    std::string err;
};

// Nothing of the caller's installation may leak into the programs.
const Program::Options kClean = testsupport::InFolder("/", {}, {"ORVAN_REGISTRY", "ORVAN_ROOT", "TERMSIM_SCENARIOS"});

Finished RunToEnd(const std::string& exe, const std::vector<std::string>& args,
                  const Program::Options& options = kClean) {
    Program program(exe, args, options);
    const int code = program.Wait(kStepMs);
    return {code, program.Out(), program.Err()};
}

// dpkg, waiting a while when another package manager holds its lock.
Finished PackageTool(const std::string& tool, std::vector<std::string> args) {
    for (int attempt = 0;; ++attempt) {
        Finished run = RunToEnd(tool, args,
                                testsupport::InFolder("/", {"DEBIAN_FRONTEND=noninteractive"},
                                                      {"ORVAN_REGISTRY", "ORVAN_ROOT", "TERMSIM_SCENARIOS"}));
        if (run.code == 0 || run.err.find("lock") == std::string::npos || attempt == 60) return run;
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
}

Finished Dpkg(std::vector<std::string> args) { return PackageTool("/usr/bin/dpkg", std::move(args)); }

// A program run as the till's user: "nobody" with the given group only.
Finished AsTillUser(gid_t group, const std::vector<std::string>& command, const Program::Options& options = kClean) {
    std::vector<std::string> args{"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(group),
                                  "--clear-groups"};
    args.insert(args.end(), command.begin(), command.end());
    return RunToEnd("/usr/bin/setpriv", args, options);
}

struct Facts {
    std::string owner;
    std::string group;
    unsigned mode;
};

Facts Describe(const std::string& path) {
    struct stat s {};
    if (stat(path.c_str(), &s) != 0) return {"", "", 0};
    const group* g = getgrgid(s.st_gid);
    return {s.st_uid == 0 ? "root" : std::to_string(s.st_uid), g ? g->gr_name : std::to_string(s.st_gid),
            unsigned(s.st_mode & 07777)};
}

bool Installed(const std::string& package) {
    const Finished query = RunToEnd("/usr/bin/dpkg-query", {"-W", "-f=${Status}", package});
    return query.code == 0 && query.out.find("installed") != std::string::npos &&
           query.out.find("not-installed") == std::string::npos;
}

// The packages, made once for all tests of this program.
class Packages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
#ifndef ORVAN_SANITIZED_BUILD
        if (geteuid() != 0) return;
        folder_ = new TempDir;
        const Finished made = RunToEnd(CPACK_EXE, {"-G", "DEB", "--config", std::string(BUILD_DIR) + "/CPackConfig.cmake",
                                                   "-B", folder_->path().string()});
        made_ = made.code == 0 ? "" : "cpack failed: " + made.out + made.err;
        // <package>_<version>_<architecture>.deb, the architecture this
        // machine's or "all".
        for (const auto& package : kPackages) {
            const std::string name = package + "_" PACKAGE_VERSION "-1_";
            std::string found;
            for (const auto& entry : fs::directory_iterator(folder_->path()))
                if (entry.path().filename().string().starts_with(name) && entry.path().extension() == ".deb")
                    found = entry.path();
            if (found.empty()) made_ += "\nno package " + name + "*.deb\n" + made.out;
            debs_.push_back(found);
        }
#endif
    }

    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
        debs_.clear();
    }

    void SetUp() override {
#ifdef ORVAN_SANITIZED_BUILD
        GTEST_SKIP() << "packages are made of release builds, not of this sanitizer build";
#endif
        if (geteuid() != 0) GTEST_SKIP() << "builds and checks the Debian packages of this build: run as root";
        ASSERT_EQ(made_, "");
    }

    // The packages but the debug information, unpacked into one folder as
    // they would lie below the root.
    std::string Unpacked() {
        const std::string root = unpacked_ / "root";
        for (const auto& deb : debs_) {
            if (deb.find("/orvan-dbg_") != std::string::npos) continue;
            const Finished unpacked = RunToEnd("/usr/bin/dpkg-deb", {"--extract", deb, root});
            EXPECT_EQ(unpacked.code, 0) << deb << unpacked.err;
        }
        return root;
    }

    static TempDir* folder_;
    static std::vector<std::string> debs_;
    static std::string made_;
    TempDir unpacked_;
};

TempDir* Packages::folder_ = nullptr;
std::vector<std::string> Packages::debs_;
std::string Packages::made_;

// Errors and warnings fail, and so does every information and pedantic tag
// that the package does not override with its reason.
TEST_F(Packages, LintianHasNothingToReport) {
    std::vector<std::string> args{"--fail-on", "error,warning,info,pedantic", "--display-info", "--pedantic",
                                  "--no-tag-display-limit"};
    args.insert(args.end(), debs_.begin(), debs_.end());
    const Finished lintian = RunToEnd("/usr/bin/lintian", args);
    EXPECT_EQ(lintian.code, 0) << lintian.out << lintian.err;
}

// A till without a screen installs the console tools without X11: only the
// window tools' package depends on the window libraries.
TEST_F(Packages, TheConsoleToolsNeedNoWindowLibraries) {
    const auto depends = [&](const std::string& package) {
        for (const auto& deb : debs_)
            if (deb.find("/" + package + "_") != std::string::npos)
                return RunToEnd("/usr/bin/dpkg-deb", {"--field", deb, "Depends"}).out;
        return std::string("no package " + package);
    };
    for (const char* package : {"orvan-tools", "orvan", "orvan-gateway", "orvan-termsim"}) {
        const std::string field = depends(package);
        for (const char* window : {"libx11", "libfltk", "libdialogs-fltk", "libxft", "libxext"})
            EXPECT_EQ(field.find(window), std::string::npos) << package << ": " << field;
    }
    EXPECT_NE(depends("orvan-tools-gui").find("libfltk"), std::string::npos);
}

// man finds the page of every program and of every configuration file the
// packages hold, in the packages' own manual folder.
TEST_F(Packages, EveryProgramAndConfigurationFileHasItsManualPage) {
    const std::string root = Unpacked();
    std::vector<std::pair<std::string, std::string>> pages;  // sections, name
    // Commands in section 1, services (the gateway) in section 8.
    for (const auto& entry : fs::directory_iterator(root + "/usr/bin")) pages.emplace_back("1:8", entry.path().filename());
    for (const auto& entry : fs::directory_iterator(root + "/etc/orvan"))
        if (entry.is_regular_file()) pages.emplace_back("5", entry.path().filename());
    // A gateway's configuration file, one a terminal in its own folder.
    if (fs::is_directory(root + "/etc/orvan/gateway")) pages.emplace_back("5", "orvan-gateway.conf");
    ASSERT_GT(pages.size(), 6u);
    for (const auto& [section, name] : pages) {
        const Finished man = RunToEnd("/usr/bin/man", {"--manpath=" + root + "/usr/share/man", "--pager=cat", "-S", section, name},
                                      testsupport::InFolder("", {"MANWIDTH=80", "LC_ALL=C.UTF-8"}));
        EXPECT_EQ(man.code, 0) << name << "(" << section << "): " << man.err;
        // The line below NAME names the page's subjects.
        const std::size_t heading = man.out.find("NAME\n");
        const std::string subjects = heading == std::string::npos ? "" : man.out.substr(heading, man.out.find('\n', heading + 5) - heading);
        EXPECT_NE(subjects.find(" " + name), std::string::npos) << name << "(" << section << "):\n" << man.out;
    }
}

// What Debian's hardening asks of every binary (control-flow protection is
// not among Debian's build flags). A binary whose only unfortified calls
// are memcpy, memset and memmove has no call the compiler could check: it
// emits those itself for the standard containers, with sizes known only at
// run time.
TEST_F(Packages, ProgramsAndLibrariesAreHardened) {
    const std::string root = Unpacked();
    std::vector<std::string> binaries;
    for (const char* folder : {"/usr/bin", "/usr/lib"})
        for (const auto& entry : fs::recursive_directory_iterator(root + folder)) {
            if (entry.is_symlink() || !entry.is_regular_file()) continue;
            if (TempDir::read(entry.path().string()).rfind("\x7f" "ELF", 0) == 0) binaries.push_back(entry.path());
        }
    ASSERT_GT(binaries.size(), 8u);
    std::vector<std::string> args{"--nocfprotection", "--nofortify"};
    args.insert(args.end(), binaries.begin(), binaries.end());
    const Finished check = RunToEnd("/usr/bin/hardening-check", args);
    EXPECT_EQ(check.code, 0) << check.out << check.err;

    args = {"--verbose"};
    args.insert(args.end(), binaries.begin(), binaries.end());
    const std::string report = RunToEnd("/usr/bin/hardening-check", args).out;
    static const std::regex unprotected(R"(\tunprotected: (\S+))");
    std::string binary;
    bool unfortified = false;
    for (const std::string& line : testsupport::Lines(report)) {
        if (!line.empty() && line[0] != ' ' && line[0] != '\t') binary = line;
        if (line.starts_with(" Fortify Source functions:")) unfortified = line.find(": no,") != std::string::npos;
        std::smatch call;
        if (unfortified && std::regex_match(line, call, unprotected)) {
            EXPECT_TRUE(call[1] == "memcpy" || call[1] == "memset" || call[1] == "memmove") << binary << line;
        }
    }
}

// Installed into this machine: only where there is no installation of its
// own, so that nothing of it is touched.
class InstalledPackages : public Packages {
protected:
    void SetUp() override {
        Packages::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const auto& package : kPackages)
            if (Installed(package)) GTEST_SKIP() << package << " is installed here; this test leaves it alone";
        for (const std::string path : {"/etc/orvan", "/var/lib/orvan", "/var/log/orvan", kUnit.c_str()})
            if (fs::exists(path)) GTEST_SKIP() << path << " exists; this test leaves this machine's installation alone";
        if (getgrnam("orvan")) GTEST_SKIP() << "the group orvan exists; this test leaves it alone";
    }

    void TearDown() override {
        if (!touched_) return;
        // Whatever happened, the machine is left without the packages.
        std::vector<std::string> purge{"--purge"};
        purge.insert(purge.end(), kPackages.begin(), kPackages.end());
        Dpkg(purge);
        std::error_code ec;
        fs::remove(kUnit, ec);
        fs::remove(kUnitLink, ec);
    }

    // As the README installs them: apt, which takes what the packages
    // need from the machine's sources (all of it is there already), the
    // changed configuration files kept.
    Finished InstallAll() {
        touched_ = true;
        std::vector<std::string> args{"install", "-y", "-q", "--reinstall", "--no-install-recommends",
                                      "-o", "Dpkg::Options::=--force-confdef", "-o",
                                      "Dpkg::Options::=--force-confold"};
        args.insert(args.end(), debs_.begin(), debs_.end());
        return PackageTool("/usr/bin/apt-get", args);
    }

    // The files (not folders) the packages put on the machine.
    std::set<std::string> OwnedFiles() {
        std::set<std::string> files;
        for (const auto& package : kPackages) {
            std::istringstream list(RunToEnd("/usr/bin/dpkg-query", {"-L", package}).out);
            for (std::string path; std::getline(list, path);)
                if (!path.empty() && !fs::is_directory(fs::symlink_status(path))) files.insert(path);
        }
        return files;
    }

    bool touched_ = false;
};

TEST_F(InstalledPackages, InstallRunAPurchaseKeepTheChangedConfigurationAndPurgeCleanly) {
    const Finished installed = InstallAll();
    ASSERT_EQ(installed.code, 0) << installed.out << installed.err;

    // The folders of payment data belong to root and the group orvan alone.
    const group* orvan = getgrnam("orvan");
    ASSERT_NE(orvan, nullptr);
    const gid_t till = orvan->gr_gid;
    for (const char* folder : {"/var/lib/orvan", "/var/lib/orvan/work", "/var/lib/orvan/work/Logs",
                               "/var/lib/orvan/exchange"}) {
        const Facts facts = Describe(folder);
        EXPECT_EQ(facts.owner + ":" + facts.group, "root:orvan") << folder;
        EXPECT_EQ(facts.mode, 02770u) << folder;
    }
    EXPECT_EQ(Describe("/var/lib/orvan/zelvan.log").mode, 0660u);
    // The registry store: written by root, read by the group alone.
    const Facts registry = Describe("/etc/orvan/registry.ini");
    EXPECT_EQ(registry.owner + ":" + registry.group, "root:orvan");
    EXPECT_EQ(registry.mode, 0640u);
    const std::string conffiles = RunToEnd("/usr/bin/dpkg-query", {"-W", "-f=${Conffiles}", "orvan"}).out;
    for (const char* file : {"registry.ini", "zelvan.ini", "zudorur.ini", "ops.ini", "rc_conv.ini", "rc_res.ini"})
        EXPECT_NE(conffiles.find(std::string("/etc/orvan/") + file + " "), std::string::npos) << conffiles;

    // A purchase as the installation says: termsim on 127.0.0.1:8000, the
    // till's user in the group orvan running termprobe.
    {
        Program termsim("/usr/bin/termsim", {"--listen", "127.0.0.1:8000", "--accept-timeout", "60s", "--quiet",
                                             "purchase-approved"},
                        kClean);
        const std::string listening = termsim.Line(20000);
        if (listening != "listening on 127.0.0.1:8000")
            GTEST_SKIP() << "the installed configuration's port 127.0.0.1:8000 is taken here: " << listening
                         << termsim.Err();
        const Finished purchase = AsTillUser(till, {"/usr/bin/termprobe", "/o1", "/a1000", "/c643"});
        EXPECT_EQ(termsim.Wait(60000), 0) << termsim.Out() << termsim.Err();
        EXPECT_EQ(purchase.code, 0) << purchase.out << purchase.err;
        EXPECT_EQ(purchase.err, "");
    }
    EXPECT_EQ(TempDir::read("/var/lib/orvan/exchange/rc.txt"), "000\n");
    EXPECT_EQ(TempDir::read("/var/lib/orvan/exchange/output.txt").substr(0, 4), "000\n");
    EXPECT_EQ(TempDir::read("/var/lib/orvan/exchange/output.dat").substr(0, 4), "000\n");
    std::size_t logs = 0;
    for (const auto& entry : fs::directory_iterator("/var/lib/orvan/work/Logs")) {
        ++logs;
        EXPECT_EQ(Describe(entry.path().string()).group, "orvan");
    }
    EXPECT_EQ(logs, 1u);
    // zelvancon started from /usr/bin by the till's user reads /etc/orvan
    // and keeps its files in /var/lib/orvan/zelvancon/; portanchor (root)
    // logs to /var/log/orvan/. Nothing is written beside the programs.
    {
        Program termsim("/usr/bin/termsim", {"--listen", "127.0.0.1:8000", "--accept-timeout", "60s", "--quiet",
                                             "purchase-approved"},
                        kClean);
        ASSERT_EQ(termsim.Line(20000), "listening on 127.0.0.1:8000") << termsim.Err();
        const Finished purchase = AsTillUser(till, {"/usr/bin/zelvancon", "/o1", "/a1000", "/c643"});
        EXPECT_EQ(termsim.Wait(60000), 0) << termsim.Out() << termsim.Err();
        EXPECT_EQ(purchase.code, 0) << purchase.out << purchase.err;
        EXPECT_EQ(purchase.err, "");
    }
    // dorvixrun started by the till's user in a folder of the till's group
    // (its state files live in the working folder), the request in its
    // variables, the answer in the response file.
    {
        TempDir folder;
        ASSERT_EQ(chown(folder.dir().c_str(), 0, till), 0);
        fs::permissions(folder.path(), fs::perms(02770));
        Program termsim("/usr/bin/termsim", {"--listen", "127.0.0.1:8000", "--accept-timeout", "60s", "--quiet",
                                             "purchase-approved"},
                        kClean);
        ASSERT_EQ(termsim.Line(20000), "listening on 127.0.0.1:8000") << termsim.Err();
        const std::string response = folder / "response.txt";
        const Finished purchase =
            AsTillUser(till, {"/usr/bin/dorvixrun", "authorize"},
                       testsupport::InFolder(folder.dir(), {"PAYMENT_AMOUNT=1000", "RESPONSE_FILE_NAME=" + response},
                                             {"ORVAN_REGISTRY", "ORVAN_ROOT", "TERMSIM_SCENARIOS"}));
        EXPECT_EQ(termsim.Wait(60000), 0) << termsim.Out() << termsim.Err();
        EXPECT_EQ(purchase.code, 0) << purchase.out << purchase.err;
        EXPECT_NE(TempDir::read(response).find("RESPONSE_CODE=0\n"), std::string::npos)
            << TempDir::read(response) << purchase.err;
    }
    EXPECT_NE(TempDir::read("/var/lib/orvan/zelvancon/var.env").find("RESPONSE_CODE=000\n"), std::string::npos);
    EXPECT_EQ(Describe("/var/lib/orvan/zelvancon").group, "orvan");
    {
        TempDir dev;
        const Finished config = RunToEnd("/usr/bin/portanchor", {"config", "VID_0403&PID_6001=5"},
                                         testsupport::InFolder("/", {"ORVAN_SERVICE=OrvanPackagesTest",
                                                                     "ORVAN_DEV_DIR=" + dev.path().string()},
                                                               {"ORVAN_REGISTRY"}));
        EXPECT_EQ(config.code, 1) << config.err;
    }
    EXPECT_TRUE(fs::exists("/var/log/orvan/portanchor.log"));
    for (const char* beside : {"/usr/bin/portanchor.log", "/usr/bin/var.env", "/usr/bin/Logs"})
        EXPECT_FALSE(fs::exists(beside)) << beside;

    // Another user of the machine reads none of it.
    for (const char* file : {"/var/lib/orvan/exchange/rc.txt", "/var/lib/orvan/exchange/cheq.txt"})
        EXPECT_NE(AsTillUser(kNobody, {"/bin/cat", file}).code, 0) << file;

    // The same purchase from Python, as a Python till makes it: Debian's
    // interpreter, the installed package, the library where the
    // installation's registry store says it is.
    {
        Program termsim("/usr/bin/termsim", {"--listen", "127.0.0.1:8000", "--accept-timeout", "60s", "--quiet",
                                             "purchase-approved"},
                        kClean);
        ASSERT_EQ(termsim.Line(20000), "listening on 127.0.0.1:8000") << termsim.Err();
        const Finished purchase = AsTillUser(
            till, {"/usr/bin/python3", "-c",
                   "import orvan\nwith orvan.Terminal() as t:\n    r = t.purchase(1000)\nprint(r.response_code, r.card)"});
        EXPECT_EQ(termsim.Wait(60000), 0) << termsim.Out() << termsim.Err();
        EXPECT_EQ(purchase.code, 0) << purchase.out << purchase.err;
        EXPECT_EQ(purchase.out, "000 411111******1111\n") << purchase.err;
    }

    // What the administrator changed stays when the packages come again.
    const std::string changed = TempDir::read("/etc/orvan/zudorur.ini") + "# changed here\n";
    {
        std::ofstream("/etc/orvan/zudorur.ini", std::ios::binary | std::ios::trunc) << changed;
    }
    const Finished again = InstallAll();
    ASSERT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_EQ(TempDir::read("/etc/orvan/zudorur.ini"), changed);

    // Each package has a documentation folder of its own.
    for (const auto& package : kPackages)
        for (const char* file : {"copyright", "changelog.Debian.gz"})
            EXPECT_TRUE(fs::exists("/usr/share/doc/" + package + "/" + file)) << package << ": " << file;

    // The service portanchor installed goes with the package that holds
    // portanchor.
    fs::create_directories(fs::path(kUnitLink).parent_path());
    std::ofstream(kUnit) << "[Service]\nExecStart=/usr/bin/portanchor\n[Install]\nWantedBy=multi-user.target\n";
    fs::create_symlink(kUnit, kUnitLink);

    // Removed, the configuration and the data stay; purged, nothing does.
    const std::set<std::string> owned = OwnedFiles();
    ASSERT_FALSE(owned.empty());
    std::vector<std::string> remove{"--remove"};
    remove.insert(remove.end(), kPackages.begin(), kPackages.end());
    const Finished removed = Dpkg(remove);
    ASSERT_EQ(removed.code, 0) << removed.out << removed.err;
    EXPECT_FALSE(fs::exists("/usr/bin/termsim"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(kUnit)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(kUnitLink)));
    EXPECT_TRUE(fs::exists("/etc/orvan/zudorur.ini"));
    EXPECT_TRUE(fs::exists("/var/lib/orvan/exchange/rc.txt"));

    std::vector<std::string> purge{"--purge"};
    purge.insert(purge.end(), kPackages.begin(), kPackages.end());
    const Finished purged = Dpkg(purge);
    ASSERT_EQ(purged.code, 0) << purged.out << purged.err;
    touched_ = false;
    for (const auto& file : owned) EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file;
    for (const char* path : {"/etc/orvan", "/var/lib/orvan", "/var/log/orvan", "/usr/share/orvan",
                             "/usr/lib/python3/dist-packages/orvan"})
        EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& package : kPackages) EXPECT_FALSE(fs::exists("/usr/share/doc/" + package)) << package;
    EXPECT_EQ(getgrnam("orvan"), nullptr);
    for (const auto& package : kPackages) EXPECT_FALSE(Installed(package)) << package;
}

}  // namespace
