// An operation that ends before the terminal is reached says why, where an
// installer looks: one line on standard error of the console program (the C
// example cash register, through libdorvix.so) and the operation log, naming
// the file, the setting or the address and the system's reason. The result
// stays -1 with the no-answer code 999, and the result file says 999 too
// (left empty it would read as 0, an approval, to a till that reads a number
// from it).
#include <gtest/gtest.h>

#include "orvan/Version.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Installation.h"
#include "LoopbackPeer.h"
#include "Program.h"
#include "ZelvanLibrary.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Installation;
using testsupport::Program;
using testsupport::TempDir;

struct Finished {
    int code;
    std::string out;
    std::string err;
};

class Errors : public ::testing::Test {
protected:
    void SetUp() override {
        install_.Ini("ops.ini", "1=1,1,Purchase\n");
        install_.Ini("rc_res.ini", "999=No answer from the terminal\n");
        install_.Root().write("zelvan.ini", "[Settings]\nConsole=0\n");
    }

    // The main settings: a terminal at a port where nobody listens unless
    // the lines say otherwise, the operation log, the result file.
    void Settings(const std::string& lines) {
        install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(closed_) +
                                        "\nTIMEOUT=300\nOPERATION_INI_FILE=ops.ini\nNODIALOGS\nUSEAPPLOG=1\n"
                                        "RESULT_FILE=rc.txt\n" + lines);
    }

    // This program's copies of the example and of libdorvix.so, whose
    // libzelvan.so keeps its trace beside it.
    Finished Purchase(const std::string& library = testsupport::CopyBesideZelvan(DORVIX_LIBRARY)) {
        Program program(testsupport::OwnCopy(PURCHASE_C), {"1000", "643", library},
                        testsupport::InFolder(install_.Root().path().string(),
                                              {"ORVAN_REGISTRY=" + registry_, "ORVAN_ROOT=" + install_.Root().dir()}));
        const int code = program.Wait(60000);
        return {code, program.Out(), program.Err()};
    }

    // Ended before the terminal: -1, 999, the reason on standard error and
    // in the operation log, 999 in the result file.
    void ExpectNotReached(const Finished& run, const std::string& reason, bool logged = true) {
        EXPECT_EQ(run.code, 1) << run.out << run.err;
        EXPECT_EQ(run.out.rfind("result:        -1\nresponse code: 999\n", 0), 0u) << run.out;
        EXPECT_NE(run.err.find("ERROR: " + reason + "\n"), std::string::npos) << run.err;
        if (!logged) return;
        EXPECT_NE(install_.OperationLogs().find(" ERROR: " + reason + "\n"), std::string::npos)
            << install_.OperationLogs();
        EXPECT_EQ(install_.Exchange("rc.txt"), "999\n");
    }

    Installation install_;
    std::string registry_ = install_.Root() / "registry.ini";
    int closed_ = testsupport::ClosedPort();
};

TEST_F(Errors, WithoutTheRegistryStoreTheStoreIsNamed) {
    registry_ = install_.Root() / "no-such-registry.ini";
    ExpectNotReached(Purchase(),
                     "Can't load dialogs library []: empty library name (registry store " + registry_ +
                         ": No such file or directory); NODIALOGS in zudorur.ini runs without operator dialogs",
                     false);
}

TEST_F(Errors, ARegistryStoreWithoutTheKeyIsNamed) {
    registry_ = install_.Root().write("other-registry.ini", "[HKEY_LOCAL_MACHINE\\software\\Other]\nIniPath=/\n");
    ExpectNotReached(Purchase(),
                     "Can't load dialogs library []: empty library name (registry store " + registry_ +
                         " has no section [HKEY_LOCAL_MACHINE\\software\\Orvan\\Dorvix Auth Library]); NODIALOGS "
                         "in zudorur.ini runs without operator dialogs",
                     false);
}

// What is wrong in an installation whose registry store is in order.
struct Case {
    const char* name;
    std::string settings;                                // lines of zudorur.ini beyond the common ones
    std::function<void(Installation&)> prepare;          // more changes, or none
    std::function<std::string(const Installation&, int)> reason;  // given the closed port
    bool listening = false;  // something listens at the terminal's address
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"DialogsLibraryMissing", "NODIALOGS=0\n",
     [](Installation& i) { i.SetDialogsPath(i.Root() / "libmissing.so"); },
     [](const Installation& i, int) {
         const std::string path = i.Root() / "libmissing.so";
         return "Can't load dialogs library [" + path + "]: " + path +
                ": cannot open shared object file: No such file or directory; NODIALOGS in zudorur.ini runs "
                "without operator dialogs";
     }},
    {"OperationsTableMissing", "OPERATION_INI_FILE=missing-ops.ini\n", nullptr,
     [](const Installation& i, int) {
         return "cannot read the operations table " + i.IniDir() + "missing-ops.ini (OPERATION_INI_FILE in " +
                i.IniDir() + "zudorur.ini): No such file or directory";
     }},
    {"OperationsTableNotNamed", "OPERATION_INI_FILE=\n", nullptr,
     [](const Installation& i, int) { return "OPERATION_INI_FILE is not set in " + i.IniDir() + "zudorur.ini"; }},
    {"ConnectionRefused", "", nullptr,
     [](const Installation&, int port) {
         return "cannot connect to the terminal at 127.0.0.1:" + std::to_string(port) +
                " (ADDR_IP, PORT_IP): Connection refused";
     }},
    {"AddressThatIsNoAddress", "ADDR_IP=till.example\n", nullptr,
     [](const Installation&, int) { return std::string("ADDR_IP=till.example is not an IPv4 address"); }},
    {"PortThatIsNoPort", "PORT=LPT1\n", nullptr,
     [](const Installation&, int) {
         return std::string("PORT=LPT1 is neither ETH nor a serial port (COM1 to COM9, \\\\.\\COMn, /dev/tty...)");
     }},
    {"SerialDeviceMissing", "PORT=/dev/ttyORVANMISSING\n", nullptr,
     [](const Installation&, int) {
         return std::string("cannot open serial port /dev/ttyORVANMISSING: No such file or directory");
     }},
    {"OperationNotInTheTable", "", [](Installation& i) { i.Ini("ops.ini", "2=2,2,Cancel\n"); },
     [](const Installation& i, int) { return "operation 1 is not in the operations table " + i.IniDir() + "ops.ini"; },
     true},
};

class NotReached : public Errors, public ::testing::WithParamInterface<Case> {
protected:
    std::unique_ptr<testsupport::LoopbackPeer> peer_;
};

TEST_P(NotReached, TheReasonIsOnStandardErrorAndInTheOperationLog) {
    const Case& c = GetParam();
    std::string settings = c.settings;
    if (c.listening) {
        // Reached the terminal's address, but not the terminal's turn.
        peer_ = std::make_unique<testsupport::LoopbackPeer>();
        settings += "PORT_IP=" + std::to_string(peer_->port()) + "\n";
    }
    Settings(settings);
    if (c.prepare) c.prepare(install_);
    ExpectNotReached(Purchase(), c.reason(install_, closed_));
}

INSTANTIATE_TEST_SUITE_P(Installations, NotReached, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// libdorvix.so keeps its line on standard output and adds the loader's
// reason on standard error.
TEST_F(Errors, TheCompatibilityLibraryTellsWhyTheCoreLibraryDidNotLoad) {
    TempDir alone;
    const std::string library = alone / "libdorvix.so";
    fs::copy_file(DORVIX_LIBRARY, library);
    Settings("");
    const Finished run = Purchase(library);
    EXPECT_EQ(run.code, 2);
    const std::string core = alone / ("libzelvan.so." + std::to_string(ORVAN_VERSION_MAJOR));
    EXPECT_NE(run.out.find("ERROR: Dorvix: DLL not loaded: " + core + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("ERROR: Dorvix: " + core + ": cannot open shared object file: No such file or directory\n"),
              std::string::npos)
        << run.err;
}

}  // namespace
