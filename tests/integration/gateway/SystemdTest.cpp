// The gateway's systemd template unit: systemd's own check of the unit and
// of its hardening, and the gateway started by systemd as a notify service
// where systemd is the init system.
#include <sys/stat.h>

#include <filesystem>

#include "GatewayFixture.h"

namespace gatewaytest {
namespace {

// The unit of an instance, running the built program instead of the installed one.
std::string InstanceUnit(const testsupport::TempDir& dir, const std::string& instance) {
    std::string unit = testsupport::TempDir::read(GATEWAY_UNIT);
    const std::string installed = "/usr/bin/orvan-gateway";
    unit.replace(unit.find(installed), installed.size(), GATEWAY_EXE);
    return dir.write("orvan-gateway@" + instance + ".service", unit);
}

TEST(GatewayUnit, PassesSystemdsVerificationAndIsWellHardened) {
    if (!std::filesystem::exists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "systemd-analyze is missing (package systemd)";
    testsupport::TempDir dir;
    const std::string unit = InstanceUnit(dir, "t1");
    int code = -1;
    const std::string verify = testsupport::Output({"systemd-analyze", "verify", unit}, &code);
    EXPECT_EQ(code, 0) << verify;
    // Exposure 2.0 or lower on systemd's scale of 10 ("OK").
    const std::string security =
        testsupport::Output({"systemd-analyze", "security", "--offline=yes", "--threshold=20", unit}, &code);
    EXPECT_EQ(code, 0) << security;
}

TEST_F(GatewayTest, StartedBySystemdItReportsReadyAndServes) {
    if (!std::filesystem::is_directory("/run/systemd/system"))
        GTEST_SKIP() << "systemd is not the init system here (no /run/systemd/system): the gateway is not started by systemd";
    if (geteuid() != 0) GTEST_SKIP() << "starting a system service needs root";
    Terminal(kStart);
    const std::string config = install_.Root().write("gateway.conf", Config());
    // The build folder is no place for a dynamic user: the test's own unit runs as root.
    const std::string unit = "orvan-gateway-test-" + std::to_string(getpid());
    int code = -1;
    const std::string started = testsupport::Output(
        {"systemd-run", "--unit=" + unit, "--property=Type=notify", "--property=WatchdogSec=30s",
         GATEWAY_EXE, "--config", config}, &code);
    ASSERT_EQ(code, 0) << started;
    EXPECT_TRUE(WaitUntil([&] {
        return testsupport::Output({"systemctl", "is-active", unit + ".service"}) == "active\n";
    }, 30000));
    testsupport::Output({"systemctl", "stop", unit + ".service"}, &code);
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace gatewaytest
