// The record-based calls of libdorvix.so: whole operations against the
// simulated terminal, request fields in, result fields out.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "DorvixLibrary.h"
#include "Installation.h"
#include "ScriptedTerminal.h"

namespace {

using dorvixtest::Built;
using dorvixtest::StdoutCapture;

template <std::size_t N>
void Put(char (&field)[N], const std::string& text) {
    std::memcpy(field, text.data(), std::min(N, text.size()));
}
template <std::size_t N>
std::string Bytes(const char (&field)[N]) {
    return std::string(field, N);
}
// The field's bytes as the test expects them: text, then zeros.
template <std::size_t N>
std::string Padded(const char (&)[N], const std::string& text) {
    return text + std::string(N - text.size(), '\0');
}

class Records : public ::testing::Test {
protected:
    void SetUp() override {
        install_.Ini("ops.ini", "1=1,1,Purchase\n");
        install_.Ini("rc_conv.ini", "3=0\n");
        install_.Ini("rc_res.ini", "0=Approved\n");
    }
    void TearDown() override { sim_.Reset(); }

    // Main settings with the given port line; the terminal's address is the
    // simulator's.
    void Configure(const std::string& portLine) {
        install_.Ini("zudorur.ini", portLine + "\nADDR_IP=127.0.0.1\nPORT_IP=" +
                                        std::to_string(sim_->endpoint().port) +
                                        "\nTIMEOUT=300\nPPAD_IDLE_TO=5000\nOPERATION_INI_FILE=ops.ini\nNODIALOGS\n");
    }
    // Starts the simulated terminal playing the scenario text.
    termsim::Simulator& Simulate(const std::string& scenario, termsim::Options options = {}) {
        return sim_.Play(scenario, options);
    }
    void ExpectScenarioRan() { sim_.ExpectRanAsWritten(); }

    testsupport::Installation install_;
    testsupport::Seat seat_{install_};
    testsupport::ScriptedTerminal sim_;
};

// What the terminal does after the start message of an approved purchase.
const std::string kApproved = R"(
send BEGINTR:
expect OK
send-tags SETTAGS:
  pan               hex     411111DDDDDD1111FF
  auth_code         text    123456
  auth_code_source  text    1
  rrn               text    000012345678
  terminal_id       text    00112233
  result_amount     digits  000000001000
  receipt_number    hex     2A00
  loyalty_code      hex     31D40000
end
expect OK
)" + testsupport::kStoreZeroAndEnd;

// The terminal is reached only through the PORT rule (the settings name a
// serial port that does not exist) and only with the register's identifier.
TEST_F(Records, PurchaseFillsTheRecord) {
    termsim::Options options;
    options.greeting = "7";
    Simulate("match 1\\e1\\e643\\e10.00\\e*" + kApproved, options);
    Configure("PORT=COM250");

    UserAuthInt record{};
    record.operType = 1;
    Put(record.amount, "1000");
    Put(record.currency, "643");
    Put(record.rrn, "ABCDEFGHIJKLM");  // full width, no zero
    Put(record.additional_payment_data, "PORT=ETH");
    record.system_res = 0x55;  // never touched
    EXPECT_EQ(Built().ProcessOwId("7", &record), 0);
    ExpectScenarioRan();

    EXPECT_EQ(Bytes(record.responseCode), Padded(record.responseCode, "000"));
    EXPECT_EQ(Bytes(record.text_message), Padded(record.text_message, "Approved"));
    EXPECT_EQ(Bytes(record.pan), Padded(record.pan, "411111******1111"));
    EXPECT_EQ(Bytes(record.authCode), Padded(record.authCode, "123456 1"));
    EXPECT_EQ(Bytes(record.terminalID), Padded(record.terminalID, "00112233"));
    // Twelve digits over the request's "1000"; the thirteenth byte stays.
    EXPECT_EQ(Bytes(record.amount), Padded(record.amount, "000000001000"));
    // A shorter result leaves the tail of the request text.
    EXPECT_EQ(Bytes(record.rrn), "000012345678M");
    const std::int32_t systemRes = record.system_res;  // a packed field: copied out first
    EXPECT_EQ(systemRes, 0x55);
    EXPECT_EQ(Bytes(record.enc_data), std::string(64, '\0'));
}

// With the terminal on TCP in the settings, any text taken for a port would
// send the call to a serial port that does not exist.
TEST_F(Records, OnlyAnExactPortEntryOfTheShortRecordNamesThePort) {
    const struct Case {
        const char* data;
        bool full;
    } cases[] = {{"PORTX=COM250", false}, {"PORT", false}, {"port=COM250", false}, {"PORT=COM250", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        Simulate("match *" + kApproved);
        Configure("PORT=ETH");
        UserAuthInt record{};
        UserAuthIntFull full{};
        record.operType = full.operType = 1;
        Put(record.additional_payment_data, c.data);
        Put(full.additional_payment_data, c.data);
        const int result = c.full ? Built().ProcessOwFull(&full, sizeof full) : Built().ProcessOw(&record);
        EXPECT_EQ(result, 0);
        ExpectScenarioRan();
    }
}

// The terminal first reads the request tags back.
TEST_F(Records, FullRecordWithinTheGivenSize) {
    Simulate(R"(
match *
send GETTAGS:
expect-tags
  expiry            digits  2512
  original_amount   digits  0500
  receipt_number    text    7
  loyalty_code      hex     39300000
  trace_id          text    TR-1
end)" + kApproved);
    Configure("PORT=ETH");

    UserAuthIntFull record{};
    record.operType = 1;
    Put(record.amount, "1000");
    Put(record.currency, "643");
    Put(record.expiry, "2512");
    Put(record.original_amount, "0500");
    Put(record.trace_id, "TR-1");
    record.receipt_number = 7;
    record.loyalty_code = 12345;
    Put(record.qr_pay_sys_type, "QRT");  // past the short edition: never read or written
    EXPECT_EQ(Built().ProcessOwFull(&record, USER_AUTH_INT_FULL_SHORT_SIZE), 0);
    ExpectScenarioRan();

    EXPECT_EQ(Bytes(record.responseCode), Padded(record.responseCode, "000"));
    EXPECT_EQ(Bytes(record.pan), Padded(record.pan, "411111******1111"));
    EXPECT_EQ(Bytes(record.rrn), Padded(record.rrn, "000012345678"));
    EXPECT_EQ(Bytes(record.currency), Padded(record.currency, "643"));
    // Copied out first: the packed record gives the numbers no alignment.
    const std::uint16_t receiptNumber = record.receipt_number;
    const std::uint32_t loyaltyCode = record.loyalty_code;
    EXPECT_EQ(receiptNumber, 42);
    EXPECT_EQ(loyaltyCode, 54321u);
    EXPECT_EQ(Bytes(record.qr_pay_sys_type), Padded(record.qr_pay_sys_type, "QRT"));
}

// The receipt number comes back as a number of the field's width.
TEST_F(Records, ResultNumberFitsItsField) {
    const struct Case {
        const char* sent;  // little-endian bytes from the terminal
        std::uint16_t stored;
    } cases[] = {{"0700", 7}, {"FFFF", 65535}, {"40420F00", 65535},
                 {"FFFFFFFF", 0}};  // the last one reads as -1, no unsigned number
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        Simulate(std::string("match *\nsend-tags SETTAGS:\n  receipt_number hex ") + c.sent +
                 "\nend\nexpect OK\nsend ENDTR\nexpect OK\n");
        Configure("PORT=ETH");
        UserAuthIntFull record{};
        record.operType = 1;
        record.receipt_number = 3;
        Built().ProcessOwFull(&record, sizeof record);
        ExpectScenarioRan();
        const std::uint16_t stored = record.receipt_number;
        EXPECT_EQ(stored, c.stored);
    }
}

TEST_F(Records, StopWithoutHandleCancelsTheRunningCall) {
    termsim::Options options;
    options.onRecord = [](const termsim::RecordEntry& entry) {
        if (entry.kind == termsim::RecordEntry::Kind::Sent && entry.bytes == "MARK:stop") Built().Stop(nullptr);
    };
    Simulate(R"(
match *
send PING:
expect OK
send MARK:stop
expect ER
send PING:
expect CANCEL
send ENDTR
expect OK
)",
             options);
    Configure("PORT=ETH");
    UserAuthInt record{};
    record.operType = 1;
    Put(record.amount, "1000");
    Put(record.currency, "643");
    EXPECT_EQ(Built().ProcessOw(&record), 999);
    ExpectScenarioRan();
    EXPECT_EQ(Bytes(record.responseCode), Padded(record.responseCode, "999"));
}

TEST_F(Records, RefusedBeforeAnythingRuns) {
    UserAuthIntFull full{};
    auto& lib = Built();
    const struct Case {
        const char* what;
        std::function<int()> call;
        int result;
        std::string printed;
    } cases[] = {
        {"size above the record", [&] { return lib.ProcessOwFull(&full, 3362); }, -1,
         "ERROR: ProcessOwFull: struct size fail: [3362] > [3361]\n"},
        {"size without the operation", [&] { return lib.ProcessOwIdFull("1", &full, 8); }, -1,
         "ERROR: ProcessOwFull: struct size fail: [8] < [12]\n"},
        {"no record", [&] { return lib.ProcessOw(nullptr); }, -3, "ERROR: ProcessOw: no record\n"},
        {"no full record", [&] { return lib.ProcessOwFull(nullptr, 3361); }, -3, "ERROR: ProcessOwFull: no record\n"},
    };
    for (const auto& c : cases) {
        StdoutCapture out;
        const int result = c.call();
        const std::string printed = out.Take();
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(printed, c.printed) << c.what;
    }
}

}  // namespace
