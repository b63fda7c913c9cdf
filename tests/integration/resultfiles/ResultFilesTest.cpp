// The files a till that exchanges files reads after an operation agree with
// the operation: the output and environment files, written when the result
// tags arrive, take the response code stored after them; files of an earlier
// operation (or of the cancellation run first) are gone when this one
// delivers no tags; and the shipped approved purchase leaves what a
// terminal's purchase leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Installation.h"
#include "ScriptedTerminal.h"
#include "ZelvanLibrary.h"
#include "orvan/DialogsApi.h"
#include "orvan/Zelvan.h"

namespace {

namespace fs = std::filesystem;

constexpr int kHex = 1;
constexpr int kInt = 2;

class ResultFiles : public ::testing::Test {
protected:
    void SetUp() override {
        install_.Ini("ops.ini", "1=1,1,Purchase\n2=2,2,Cancel\n");
        install_.Ini("rc_res.ini", "0=Approved\n5=Declined\n999=No answer\n");
        api_.reset(testsupport::ZelvanFactory()());
    }
    void TearDown() override { api_.reset(); }

    void Configure(const std::string& extra = "NODIALOGS\n") {
        install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim_->endpoint().port) +
                                        "\nTIMEOUT=300\nPPAD_IDLE_TO=5000\nOPERATION_INI_FILE=ops.ini\n"
                                        "RESULT_FILE=rc.txt\nCHEQ_FILE=cheq.txt\nOUTPUT_FILE=output.dat\n"
                                        "VAR_ENV_FILE=var.env\n" + extra);
    }
    int Purchase() {
        api_->Set("amount", "1000", -1, -1);
        api_->Set("currency", "643", -1, -1);
        return api_->Run(1);
    }
    std::string Get(const char* name, int type = -1) {
        char buffer[256] = {};
        const int n = api_->Get(name, buffer, sizeof buffer, type);
        return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
    }
    std::string Env(const std::string& name) {
        const std::string text = install_.Work("var.env");
        const auto at = text.find(name + "=");
        return at == std::string::npos ? "(none)" : text.substr(at + name.size() + 1, text.find('\n', at) - at - name.size() - 1);
    }

    testsupport::Installation install_;
    testsupport::Seat seat_{install_};
    std::unique_ptr<Zelvan> api_;
    testsupport::ScriptedTerminal sim_;
};

// A terminal that hands over its tags first and stores the code after them.
TEST_F(ResultFiles, ACodeStoredAfterTheTagsIsCarriedIntoTheOutputAndEnvironmentFiles) {
    sim_.Play(R"(
match *
send BEGINTR:
expect OK
send-tags SETTAGS:
  auth_code        text 123456
  auth_code_source text 1
  rrn              text 000011112222
end
expect OK
)" + testsupport::kStoreZeroAndEnd);
    Configure();
    EXPECT_EQ(Purchase(), 0);
    sim_.ExpectRanAsWritten();
    EXPECT_EQ(install_.Exchange("rc.txt"), "000\n");
    // Only the code and its text changed; the authorisation code stays as
    // the tags came (its source is joined to it afterwards, in the tag).
    EXPECT_EQ(install_.Exchange("output.dat"), "000\n\n\n123456\n\nApproved\n1000\n000011112222\n\n\n\n");
    EXPECT_EQ(Env("RESPONSE_CODE"), "000");
    EXPECT_EQ(Env("RESPONSE_MESSAGE"), "Approved");
    EXPECT_EQ(Env("AUTHORIZATION_CODE"), "123456 1");
    EXPECT_EQ(Get("auth_code"), "123456 1");
}

TEST_F(ResultFiles, TheShippedApprovedPurchaseLeavesAgreeingFilesAndTagsOfTheirKind) {
    sim_.Play(testsupport::ScriptedTerminal::Shipped("purchase-approved"));
    Configure();
    EXPECT_EQ(Purchase(), 0);
    sim_.ExpectRanAsWritten();
    EXPECT_EQ(install_.Exchange("rc.txt"), "000\n");
    EXPECT_EQ(install_.Exchange("output.dat"),
              "000\n411111******1111\n00012345\nA1B2C3\nVISA\nApproved\n1000\n000012345678\n\n\n\n");
    EXPECT_EQ(Env("RESPONSE_CODE"), "000");
    // Date and time as packed digits, the receipt number as a number.
    EXPECT_EQ(Get("date", kHex), "221214");
    EXPECT_EQ(Get("time", kHex), "101530");
    EXPECT_EQ(Get("receipt_number", kInt), "42");
}

// The caller's yes/no dialog record: the guard's question is answered by
// CANCEL_LAST_OP_AUTO, the record keeps dialogs on without a library.
int NoAnswer(const char*, const char*, unsigned int, void*) { return 0; }

struct Earlier {
    const char* name;
    bool unfinished;  // an unfinished operation is cancelled first
};
void PrintTo(const Earlier& e, std::ostream* out) { *out << e.name; }

class WithoutTags : public ResultFiles, public ::testing::WithParamInterface<Earlier> {};

TEST_P(WithoutTags, TheFilesOfAnEarlierResultAreGone) {
    install_.Root().write("exchange/output.dat", "000\n411111******1111\n");
    install_.Root().write("work/var.env", "RESPONSE_CODE=000\n");
    std::string scenario;
    if (GetParam().unfinished) {
        install_.Root().write("work/lastop.stb", "\x01");
        // The cancellation delivers tags and files of its own.
        scenario = R"(
match 2\e2\e\e\e\e
send-tags SETTAGS:
  rrn text CANCELRRN
end
expect OK
)" + testsupport::kStoreZeroAndEnd;
    }
    scenario += R"(
match 1\e1\e*
send BEGINTR:
expect OK
send STORERC:5
expect OK
send ENDTR
expect OK
)";
    sim_.Play(scenario);
    DialogsCBs record{};
    record.size = sizeof record;
    record.yesno = &NoAnswer;
    if (GetParam().unfinished) {
        api_->Set("DialogsCBs", std::to_string(reinterpret_cast<std::uintptr_t>(&record)).c_str(), -1, -1);
        Configure("CANCEL_LAST_OP_AUTO=1\nCANCEL_RC_FILE=cancel_rc.txt\n");
    } else {
        Configure();
    }
    EXPECT_EQ(Purchase(), 5);
    sim_.ExpectRanAsWritten();
    EXPECT_EQ(install_.Exchange("rc.txt"), "005\n");
    EXPECT_FALSE(fs::exists(install_.ExchangeDir() + "output.dat"));
    EXPECT_FALSE(fs::exists(install_.WorkDir() + "var.env"));
    if (GetParam().unfinished) {
        EXPECT_EQ(install_.Exchange("cancel_rc.txt"), "000\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, WithoutTags,
                         ::testing::Values(Earlier{"EarlierOperation", false}, Earlier{"Cancellation", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
