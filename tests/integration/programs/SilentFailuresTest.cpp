// Failures that used to end a program without a word, each now named on
// standard error with what is missing and where (the file, the setting, the
// address, the system's reason); the result codes and files stay as they
// were.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Installation.h"
#include "Program.h"
#include "Pty.h"
#include "TempDir.h"
#include "ZelvanLibrary.h"
#include "platform/RegistryStore.h"
#include "platform/TcpClient.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Program;
using testsupport::TempDir;

// A start of a program prepared in the test's folder, and what it must say.
struct Start {
    // The first element is the path of the program to start, and the rest are its arguments.
    std::vector<std::string> argv;
    Program::Options options;
    // Every case below keeps the default 0, so each failure is checked by its text, not by a
    // non-zero exit.
    int exitCode = 0;
    std::vector<std::string> err;  // texts standard error must hold
};

// The case's folder: a zelvancon linked into bin/ (it keeps its files
// beside itself when its settings lie there, else below the folder's etc/
// and var/, as installed below that prefix).
std::string LinkZelvancon(const TempDir& dir) {
    // The folder must exist before the link is made in it; create_directories does nothing if it
    // already exists.
    fs::create_directories(dir / "bin");
    // create_symlink throws if bin/zelvancon already exists, so this is called once per case
    // folder.
    fs::create_symlink(ZELVANCON_EXE, dir / "bin/zelvancon");
    return dir / "bin/zelvancon";
}

// portanchor copied into bin/ (its trace log lands beside it) with one
// argument and the store of the case's folder.
Start Portanchor(const TempDir& dir, const std::string& verb, const std::string& says) {
    // copy_file with default options throws if bin/portanchor is already there, so one start per
    // folder.
    fs::create_directories(dir / "bin");
    fs::copy_file(PORTANCHOR_EXE, dir / "bin/portanchor");
    // The single expected text says is the beginning of the message, so what follows it (such as
    // the list of verbs) is not checked.
    return Start{{dir / "bin/portanchor", verb},
                 testsupport::InFolder(dir.path().string(), {"ORVAN_REGISTRY=" + (dir / "registry.ini")}),
                 0,
                 {says}};
}

// A port where something listens and never answers.
struct SilentPeer {
    SilentPeer() {
        if (!listener.Listen(platform::Ipv4Endpoint{0x7F000001, 0})) throw std::runtime_error("cannot listen");
    }
    // Bound() gives the port the system actually chose, which is the one the expected error line
    // must name.
    std::string Address() const { return "127.0.0.1:" + std::to_string(listener.Bound().port); }
    std::string Settings() const {
        // Only the address lines are given here; the caller appends the timeouts and the other
        // settings it needs.
        return "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(listener.Bound().port) + "\n";
    }
    // Nothing here accepts or answers on the listener, and it stays open for the peer's lifetime.
    platform::TcpListener listener;
};

struct Case {
    const char* name;
    // Writes what the case needs into the fresh folder and returns how to start the program.
    std::function<Start(const TempDir& dir)> prepare;
    // Checks after the run (files the failure leaves).
    std::function<void(const TempDir& dir)> after = [](const TempDir&) {};
};

// Lets gtest print a parameter by its case name rather than by its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"ZelvanconWithoutSettings",
     [](const TempDir& dir) {
         // With no settings in bin/ or below etc/, both the settings and the operations file are
         // reported missing, with the etc/orvan paths it looked in.
         return Start{{LinkZelvancon(dir), "/o1", "/a100", "/c643"},
                      testsupport::InFolder(dir.path().string()),
                      0,
                      {"ERROR: cannot read the settings " + (dir / "etc/orvan/zudorur.ini") +
                           ": No such file or directory (and none beside the program in " + (dir / "bin/") + ")",
                       "ERROR: cannot read the operations file " + (dir / "etc/orvan/ops.ini")}};
     }},
    {"ZelvanconWithoutOperationsFile",
     [](const TempDir& dir) {
         const std::string exe = LinkZelvancon(dir);
         // Settings beside the program make OPERATION_INI_FILE resolve against bin/, so the
         // missing file is reported as bin/ops.ini.
         dir.write("bin/zudorur.ini", "PORT=ETH\nOPERATION_INI_FILE=ops.ini\nNODIALOGS\n");
         return Start{{exe, "/o1", "/a100", "/c643"},
                      testsupport::InFolder(dir.path().string()),
                      0,
                      {"ERROR: cannot read the operations file " + (dir / "bin/ops.ini") + " (OPERATION_INI_FILE of " +
                           (dir / "bin/zudorur.ini") + "): No such file or directory",
                       "ERROR: operation 1 is not in the operations file " + (dir / "bin/ops.ini")}};
     }},
    {"ZelvanconOnAPortThatIsNoTty",
     [](const TempDir& dir) {
         const std::string exe = LinkZelvancon(dir);
         // An empty regular file exists but is no serial device, which is the case under test.
         const std::string file = dir.write("not-a-tty", "");
         dir.write("bin/zudorur.ini", "PORT=" + file + "\nNODIALOGS\n");
         dir.write("bin/ops.ini", "1=1,1,Purchase\n");
         return Start{{exe, "/o1", "/a100", "/c643"},
                      testsupport::InFolder(dir.path().string()),
                      0,
                      {"ERROR: PORT=" + file + " names no serial device (PORT of " + (dir / "bin/zudorur.ini") + ")"}};
     },
     [](const TempDir& dir) {
         // The failure still leaves RESPONSE_CODE=999 in var.env beside the program.
         EXPECT_NE(TempDir::read(dir / "bin/var.env").find("RESPONSE_CODE=999\n"), std::string::npos);
     }},
    {"DorvixrunWithALibraryThatCannotBeLoaded",
     [](const TempDir& dir) {
         const std::string registry = dir / "registry.ini";
         platform::RegistryStore store(registry);
         store.CreateKey(Registry::Key);
         store.SetString(Registry::Key, "IniPath", dir.dir());
         // LocationPath names a library that is never created, so loading it fails.
         store.SetString(Registry::Key, "LocationPath", dir / "lib/libdorvix.so");
         dir.write("zudorur.ini", "CHEQ_FILE=cheq.txt\n");
         // The expected text is split in two, so the message is checked up to "): " and the
         // system's reason only by its wording.
         return Start{{DORVIXRUN_EXE, "authorize"},
                      testsupport::InFolder(dir.path().string(),
                                            {"ORVAN_REGISTRY=" + registry, "RESPONSE_FILE_NAME=" + (dir / "rsp.txt"),
                                             "PAYMENT_AMOUNT=100", "RECEIPT_NUMBER=1"}),
                      0,
                      {"ERROR: Unable to load library! " + (dir / "lib/libdorvix.so") + " (LocationPath in " +
                           registry + "): ",
                       "No such file or directory"}};
     },
     [](const TempDir& dir) {
         // The response file holds exactly the failure code and message, with nothing else.
         EXPECT_EQ(TempDir::read(dir / "rsp.txt"), "RESPONSE_CODE=999\nRESPONSE_MESSAGE=Unable to load library!\n");
     }},
    {"PortanchorWithAnUnknownVerb",
     [](const TempDir& dir) { return Portanchor(dir, "bogus", "portanchor: unknown verb \"bogus\"; the verbs are"); }},
    {"PortanchorConfigWithoutText",
     [](const TempDir& dir) { return Portanchor(dir, "config", "portanchor: config needs the configuration text"); }},
};

class SilentFailures : public ::testing::TestWithParam<Case> {};

TEST_P(SilentFailures, SayWhyOnStandardError) {
    TempDir dir;
    // Each run gets its own TempDir, so the files of one case never reach another.
    const Start start = GetParam().prepare(dir);
    Program program(start.argv, start.options);
    EXPECT_EQ(program.Wait(60000), start.exitCode) << program.Err();
    // Every listed text must appear somewhere in standard error; the order and other lines are not
    // checked.
    for (const std::string& text : start.err) EXPECT_NE(program.Err().find(text), std::string::npos) << program.Err();
    GetParam().after(dir);
}

// Test names come from the case names, which are all letters and digits.
INSTANTIATE_TEST_SUITE_P(Programs, SilentFailures, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A terminal that listens and never answers: the operation ends with the
// no-answer code, and standard error and the operation log (once) name the
// address and how long was waited.
TEST(SilentTerminal, TermprobeAndZelvanconNameTheAddressAndTheWait) {
    SilentPeer peer;
    // The shared prefix of the error; the length of the wait follows "within " and is not checked.
    const std::string line = "no answer from the terminal at " + peer.Address() + " within ";
    const std::string settings = peer.Settings() + "TIMEOUT=100\nPPAD_IDLE_TO=2000\nOPERATION_INI_FILE=ops.ini\n"
                                                   "NODIALOGS\nUSEAPPLOG=1\nRESULT_FILE=rc.txt\n";
    // True only for exactly one occurrence: for "ab ab" and "ab", the first is at 0 and a second
    // is found at 3, so false; for no match, also false.
    auto once = [](const std::string& text, const std::string& what) {
        const auto first = text.find(what);
        return first != std::string::npos && text.find(what, first + 1) == std::string::npos;
    };
    {
        testsupport::Installation install;
        install.Ini("zudorur.ini", settings);
        install.Ini("ops.ini", "1=1,1,Purchase\n");
        // LocationPath points at a copy of the library beside zelvan, so loading succeeds and only
        // the terminal stays silent.
        platform::RegistryStore(install.Root() / "registry.ini")
            .SetString(Registry::Key, "LocationPath", testsupport::CopyBesideZelvan(DORVIX_LIBRARY));
        install.Root().write("zelvan.ini", "[Settings]\nConsole=0\n");
        // termprobe gets a pseudo-terminal as its console, so it runs with a terminal attached.
        serialtest::Pty console(serialtest::Pty::Line::Console);
        Program::Options options = testsupport::InFolder(install.Root().path().string(),
                                                         {"ORVAN_ROOT=" + install.Root().dir()});
        options.terminal = console.slave();
        Program termprobe(TERMPROBE_EXE, {"/o1", "/a100", "/c643"}, options);
        EXPECT_EQ(termprobe.Wait(60000), 0) << termprobe.Err();
        EXPECT_TRUE(once(termprobe.Err(), "ERROR: " + line)) << termprobe.Err();
        EXPECT_TRUE(once(install.OperationLogs(), "ERROR: " + line)) << install.OperationLogs();
        // The result file gets the no-answer code 999 even though the exit code is 0.
        EXPECT_EQ(install.Exchange("rc.txt"), "999\n");
    }
    {
        TempDir dir;
        const std::string exe = LinkZelvancon(dir);
        dir.write("bin/zudorur.ini", settings);
        dir.write("bin/ops.ini", "1=1,1,Purchase\n");
        // The lambda runs at once, so the Program is gone before the checks and only its exit code
        // and standard error are kept.
        const auto run = [&] {
            Program zelvancon({exe, "/o1", "/a100", "/c643"}, testsupport::InFolder(dir.path().string()));
            const int code = zelvancon.Wait(60000);
            return std::make_pair(code, zelvancon.Err());
        }();
        EXPECT_EQ(run.first, 0) << run.second;
        EXPECT_TRUE(once(run.second, "ERROR: " + line)) << run.second;
        std::string logs;
        // directory_iterator throws if bin/Logs was never created; all log files are joined so
        // "once" counts over all of them.
        for (const auto& entry : fs::directory_iterator(dir / "bin/Logs")) logs += TempDir::read(entry.path().string());
        EXPECT_TRUE(once(logs, "ERROR: " + line)) << logs;
    }
}

}  // namespace
