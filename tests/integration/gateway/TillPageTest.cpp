// The till page in a real browser: headless Chromium, driven through
// chromedriver by tests/integration/gateway/till_page.py, pays against the
// simulated terminal and answers its menu with a click. The screenshots go to
// the artifacts folder for a person to look at.
#include <filesystem>

#include "GatewayFixture.h"

namespace gatewaytest {
namespace {

std::string ArtifactsFolder() {
    const char* folder = std::getenv("ORVAN_ARTIFACTS");
    return std::string(folder && *folder ? folder : ARTIFACTS_DIR) + "/gateway";
}

TEST_F(GatewayTest, TillPageInABrowserPaysAndAnswersTheMenuWithAClick) {
    // Debian's Python, which has python3-selenium.
    for (const char* needed : {"/usr/bin/chromium", "/usr/bin/chromedriver", "/usr/lib/python3/dist-packages/selenium"})
        if (!std::filesystem::exists(needed))
            GTEST_SKIP() << needed << " is missing: scripts/deps.sh installs chromium, chromium-driver and python3-selenium";
    Terminal(kStart +
             "send BEGINTR:\nexpect OK\nsend MENU:Account\\eCheque\\eSavings\\eCredit\nexpect 1\n"
             "send PRINT:SHOP 1\\nPURCHASE 12.34\\nAPPROVED\nexpect OK\nsend STORERC:0\nexpect OK\n"
             "send-tags SETTAGS:\n  pan hex 4111111111111111\n  auth_code text 112233\n  rrn text 000012345681\nend\n"
             "expect OK\nsend ENDTR\nexpect OK\n");
    StartGateway();

    std::filesystem::create_directories(ArtifactsFolder());
    const std::string screenshot = ArtifactsFolder() + "/till-page.png";
    testsupport::Program browser(
        std::vector<std::string>{"/usr/bin/python3", TILL_PAGE_SCRIPT, "http://127.0.0.1:" + std::to_string(port_) + "/",
                                 kToken, screenshot, install_.Root() / "chromium-profile", "Savings"},
        testsupport::InFolder(install_.Root().dir(), {"HOME=" + install_.Root().dir()}));
    EXPECT_EQ(browser.Wait(120000), 0) << browser.Err();
    EXPECT_NE(browser.Out().find("411111******1111"), std::string::npos) << browser.Out();
    sim_.ExpectRanAsWritten();
    EXPECT_TRUE(std::filesystem::exists(screenshot));
    // The start message carried the amount the page was given.
    bool amount = false;
    for (const auto& entry : sim_->record().Entries()) amount = amount || entry.bytes.find("12.34") != std::string::npos;
    EXPECT_TRUE(amount) << sim_->record().Print();
}

}  // namespace
}  // namespace gatewaytest
