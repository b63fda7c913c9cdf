// The two-terminal example of the documentation as an integrator runs it:
// docs/examples/two-terminals.sh with this program's copies of the built
// programs and libraries, in a folder of the test's own, on free ports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "LoopbackPeer.h"
#include "Program.h"
#include "TempDir.h"
#include "ZelvanLibrary.h"

namespace {

using testsupport::TempDir;

TEST(TwoTerminals, EachGatewayPaysOnItsOwnTerminalAsTheExampleSays) {
    const std::string dorvix = testsupport::CopyBesideZelvan(DORVIX_LIBRARY);
    for (const char* program : {TERMSIM_EXE, GATEWAY_EXE, TERMPROBE_EXE}) testsupport::OwnCopy(program);
    const std::string bin = testsupport::CopiesFolder() + "bin";
    const auto ports = [] {
        return std::to_string(testsupport::ClosedPort()) + " " + std::to_string(testsupport::ClosedPort());
    };
    TempDir work;
    testsupport::ProgramOptions options = testsupport::InFolder(
        work.dir(), {"ORVAN_BIN=" + bin, "ORVAN_ETC=" EXAMPLE_CONFIGURATION, "ORVAN_DORVIX=" + dorvix,
                     "TERMINAL_PORTS=" + ports(), "GATEWAY_PORTS=" + ports(), "ORVAN_ROOT=" + work.dir()},
        {"ORVAN_REGISTRY"});
    options.newSession = true;
    testsupport::Program example({"/bin/sh", TWO_TERMINALS_EXAMPLE, "shop"}, options);
    ASSERT_EQ(example.Wait(180000), 0) << example.Out() << example.Err();
    EXPECT_EQ(example.Out().substr(0, example.Out().find("termprobe")),
              "terminal 1: done, response code 000\nterminal 2: done, response code 000\n");
    for (const char* n : {"1", "2"})
        EXPECT_NE(example.Out().find(std::string("termprobe --check on terminal ") + n + ": reachable: answer 0, "),
                  std::string::npos)
            << example.Out();
    // Each terminal saw its own purchase and its own check only.
    for (const char* n : {"1", "2"}) {
        const std::string simulated = TempDir::read(work / (std::string("shop/termsim-") + n + ".out"));
        EXPECT_NE(simulated.find("ok: 1 operation(s)"), std::string::npos) << n << ": " << simulated;
    }
}

}  // namespace
