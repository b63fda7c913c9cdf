// The Debian packages on this machine: built with CPack from this build,
// installed with dpkg -i, a purchase run by an unprivileged member of the
// installation's group with the installed termprobe against the installed
// termsim and the installed configuration, the configuration kept when the
// packages are installed again over a change, and everything removed and
// purged so that the machine is as before. Root only; it runs alone (it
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
const std::vector<std::string> kPackages{"orvan-dbg", "orvan-dev", "orvan-tools", "orvan-termsim", "orvan"};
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
Finished Dpkg(std::vector<std::string> args) {
    for (int attempt = 0;; ++attempt) {
        Finished run = RunToEnd("/usr/bin/dpkg", args);
        if (run.code == 0 || run.err.find("lock") == std::string::npos || attempt == 60) return run;
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
}

// A program run as the till's user: "nobody" with the given group only.
Finished AsTillUser(gid_t group, const std::vector<std::string>& command) {
    std::vector<std::string> args{"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(group),
                                  "--clear-groups"};
    args.insert(args.end(), command.begin(), command.end());
    return RunToEnd("/usr/bin/setpriv", args);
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

class Packages : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef ORVAN_SANITIZED_BUILD
        GTEST_SKIP() << "packages are made of release builds, not of this sanitizer build";
#endif
        if (geteuid() != 0) GTEST_SKIP() << "installs Debian packages into this machine: run as root";
        for (const auto& package : kPackages)
            if (Installed(package)) GTEST_SKIP() << package << " is installed here; this test leaves it alone";
        for (const char* path : {"/etc/orvan", "/var/lib/orvan"})
            if (fs::exists(path)) GTEST_SKIP() << path << " exists; this test leaves this machine's installation alone";
        if (getgrnam("orvan")) GTEST_SKIP() << "the group orvan exists; this test leaves it alone";

        const Finished made = RunToEnd(CPACK_EXE, {"-G", "DEB", "--config", std::string(BUILD_DIR) + "/CPackConfig.cmake",
                                                   "-B", packages_.path().string()});
        ASSERT_EQ(made.code, 0) << made.out << made.err;
        for (const auto& package : kPackages) {
            const std::string file = packages_ / (package + "_" PACKAGE_VERSION "-1_" + Architecture() + ".deb");
            ASSERT_TRUE(fs::exists(file)) << file << "\n" << made.out;
            debs_.push_back(file);
        }
    }

    void TearDown() override {
        if (!touched_) return;
        // Whatever happened, the machine is left without the packages.
        std::vector<std::string> purge{"--purge"};
        purge.insert(purge.end(), kPackages.begin(), kPackages.end());
        Dpkg(purge);
    }

    static std::string Architecture() {
        const Finished arch = RunToEnd("/usr/bin/dpkg", {"--print-architecture"});
        return arch.out.substr(0, arch.out.find('\n'));
    }

    Finished InstallAll() {
        touched_ = true;
        std::vector<std::string> args{"--install"};
        args.insert(args.end(), debs_.begin(), debs_.end());
        return Dpkg(args);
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

    TempDir packages_;
    std::vector<std::string> debs_;
    bool touched_ = false;
};

TEST_F(Packages, InstallRunAPurchaseKeepTheChangedConfigurationAndPurgeCleanly) {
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
    // Another user of the machine reads none of it.
    for (const char* file : {"/var/lib/orvan/exchange/rc.txt", "/var/lib/orvan/exchange/cheq.txt"})
        EXPECT_NE(AsTillUser(kNobody, {"/bin/cat", file}).code, 0) << file;

    // What the administrator changed stays when the packages come again.
    const std::string changed = TempDir::read("/etc/orvan/zudorur.ini") + "# changed here\n";
    {
        std::ofstream("/etc/orvan/zudorur.ini", std::ios::binary | std::ios::trunc) << changed;
    }
    const Finished again = InstallAll();
    ASSERT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_EQ(TempDir::read("/etc/orvan/zudorur.ini"), changed);

    // Removed, the configuration and the data stay; purged, nothing does.
    const std::set<std::string> owned = OwnedFiles();
    ASSERT_FALSE(owned.empty());
    std::vector<std::string> remove{"--remove"};
    remove.insert(remove.end(), kPackages.begin(), kPackages.end());
    const Finished removed = Dpkg(remove);
    ASSERT_EQ(removed.code, 0) << removed.out << removed.err;
    EXPECT_FALSE(fs::exists("/usr/bin/termsim"));
    EXPECT_TRUE(fs::exists("/etc/orvan/zudorur.ini"));
    EXPECT_TRUE(fs::exists("/var/lib/orvan/exchange/rc.txt"));

    std::vector<std::string> purge{"--purge"};
    purge.insert(purge.end(), kPackages.begin(), kPackages.end());
    const Finished purged = Dpkg(purge);
    ASSERT_EQ(purged.code, 0) << purged.out << purged.err;
    touched_ = false;
    for (const auto& file : owned) EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file;
    for (const char* path : {"/etc/orvan", "/var/lib/orvan", "/usr/share/doc/orvan", "/usr/share/orvan"})
        EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_EQ(getgrnam("orvan"), nullptr);
    for (const auto& package : kPackages) EXPECT_FALSE(Installed(package)) << package;
}

}  // namespace
