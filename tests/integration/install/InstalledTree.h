// "cmake --install" of this build into a prefix of the test suite's own, and
// running what lies there: programs to their end, the installed termsim on
// a free port with the installed configuration pointed at it.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Program.h"
#include "TempDir.h"

namespace installtest {

using testsupport::Program;
using testsupport::TempDir;

inline constexpr int kBuildMs = 300000;

struct Finished {
    int code;
    std::string out;
    std::string err;
};

inline Finished RunToEnd(const std::string& exe, const std::vector<std::string>& args,
                         const Program::Options& options = {}) {
    Program program(exe, args, options);
    const int code = program.Wait(kBuildMs);
    return {code, program.Out(), program.Err()};
}

inline bool ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), to);
    return true;
}

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = new TempDir;
        const Finished install = RunToEnd(CMAKE_EXE, {"--install", BUILD_DIR, "--prefix", prefix_->path().string()});
        installed_ = install.code == 0;
        installLog_ = install.out + install.err;
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(installed_) << installLog_; }

    static std::string Prefix(const std::string& name) { return *prefix_ / name; }

    // The environment of a program of the installation run from folder: the
    // installation's registry store and INI root.
    static Program::Options InInstallation(const std::string& folder, std::vector<std::string> env = {}) {
        env.push_back("ORVAN_REGISTRY=" + Prefix("etc/orvan/registry.ini"));
        env.push_back("ORVAN_ROOT=" + Prefix("etc/orvan/"));
        return testsupport::InFolder(folder, std::move(env), {"TERMSIM_SCENARIOS"});
    }

    inline static TempDir* prefix_ = nullptr;
    inline static bool installed_ = false;
    inline static std::string installLog_;
};

// The installed termsim playing a shipped scenario `runs` times on a free
// loopback port, with the installed zudorur.ini pointed at it.
class InstalledTerminal {
public:
    InstalledTerminal(const TempDir& prefix, const std::string& scenario, int runs = 1)
        : termsim_(prefix / "bin/termsim",
                   {"--listen", "127.0.0.1:0", "--accept-timeout", "60s", "--loop", std::to_string(runs), scenario},
                   testsupport::InFolder("/", {}, {"TERMSIM_SCENARIOS"})) {
        const std::string listening = termsim_.Line(20000);
        std::smatch port;
        if (!std::regex_match(listening, port, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)")))
            throw std::runtime_error("termsim did not start: " + listening + termsim_.Err());
        const std::string settingsFile = prefix / "etc/orvan/zudorur.ini";
        std::string settings = TempDir::read(settingsFile);
        const std::regex line("\nPORT_IP=[0-9]*\n");
        if (!std::regex_search(settings, line)) throw std::runtime_error("no PORT_IP line in " + settingsFile);
        settings = std::regex_replace(settings, line, "\nPORT_IP=" + port[1].str() + "\n");
        prefix.write("etc/orvan/zudorur.ini", settings);
    }

    // Waits for the end of termsim: its exit code (0: every run as written).
    int Wait() { return termsim_.Wait(60000); }
    const std::string& Out() { return termsim_.Out(); }
    const std::string& Err() { return termsim_.Err(); }

    // The start message of each connection, as termsim prints it (ESC as \e).
    std::vector<std::string> Starts() {
        std::vector<std::string> starts;
        bool connected = false;
        std::istringstream lines(termsim_.Out());
        for (std::string entry; std::getline(lines, entry);) {
            if (entry.find(" note  connection ") != std::string::npos) {
                connected = true;
            } else if (const auto recv = entry.find(" recv  "); connected && recv != std::string::npos) {
                starts.push_back(entry.substr(recv + 7));
                connected = false;
            }
        }
        return starts;
    }

private:
    Program termsim_;
};

}  // namespace installtest
