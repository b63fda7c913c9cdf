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

// Debian's Python, which has python3-selenium; empty when everything is there.
std::string MissingBrowser() {
    for (const char* needed : {"/usr/bin/chromium", "/usr/bin/chromedriver", "/usr/lib/python3/dist-packages/selenium"})
        if (!std::filesystem::exists(needed))
            return std::string(needed) + " is missing: scripts/deps.sh installs chromium, chromium-driver and python3-selenium";
    return {};
}

TEST_F(GatewayTest, TillPageInABrowserPaysAndAnswersTheMenuWithAClick) {
    if (const std::string missing = MissingBrowser(); !missing.empty()) GTEST_SKIP() << missing;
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
                                 kToken, screenshot, install_.Root() / "chromium-profile", "menu", "Savings"},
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

// The page tells the cashier what the terminal did, and what to do: an
// operation that ends unknown (the terminal left it open and did not confirm
// its cancellation) is never shown approved; a cancel the terminal does not
// take is shown as requested until the terminal answers, then as not taken.
TEST_F(GatewayTest, TillPageInABrowserTellsTheCashierWhatTheTerminalDid) {
    if (const std::string missing = MissingBrowser(); !missing.empty()) GTEST_SKIP() << missing;
    struct Case {
        const char* mode;
        std::string terminal;
        std::string next;  // the terminal's next line: the cancellation that settles it
        const char* shown;  // a line the page must print
    };
    const std::string begin = kStart + "send BEGINTR:\nexpect OK\n";
    const Case cases[] = {
        {"unknown", begin + "send STORERC:0\nexpect OK\ndrop\n",
         "expect 2\\e2\\e\\e\\e\\e\nsend BEGINTR:\nexpect OK\nsend STORERC:16\nexpect OK\nsend ENDTR\nexpect OK\n",
         "title: Unknown: not confirmed"},
        {"cancel-refused",
         begin + "send MENU:Account\\eCheque\nexpect -1\nsend PING:\nexpect CANCEL\nwait 1s\n" +
             testsupport::kStoreZeroAndEnd,
         "silent 1ms\n", "action: The terminal did not take the cancel: the payment went through."},
    };
    std::filesystem::create_directories(ArtifactsFolder());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Terminals(c.terminal, c.next, 5000);
        StartGateway("journal = " + install_.Root() / (std::string(c.mode) + ".sqlite") + "\n");
        const std::string screenshot = ArtifactsFolder() + "/till-page-" + c.mode + ".png";
        testsupport::Program browser(
            std::vector<std::string>{"/usr/bin/python3", TILL_PAGE_SCRIPT,
                                     "http://127.0.0.1:" + std::to_string(port_) + "/", kToken, screenshot,
                                     install_.Root() / (std::string("chromium-") + c.mode), c.mode},
            testsupport::InFolder(install_.Root().dir(), {"HOME=" + install_.Root().dir()}));
        EXPECT_EQ(browser.Wait(120000), 0) << browser.Out() << browser.Err();
        EXPECT_NE(browser.Out().find(c.shown), std::string::npos) << browser.Out();
        EXPECT_TRUE(std::filesystem::exists(screenshot));
        sim_.ExpectRanAsWritten();
        if (std::string(c.mode) == "unknown") next_.ExpectRanAsWritten();
        StopGateway();
    }
}

}  // namespace
}  // namespace gatewaytest
