// The API object as a cash-register program sees it: libzelvan.so loaded with
// dlopen, one object from GetZelvan, every call through the Zelvan interface.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ElfSymbols.h"
#include "LoopbackPeer.h"
#include "ProcessTrace.h"
#include "TempDir.h"
#include "ZelvanLibrary.h"
#include "orvan/Zelvan.h"
#include "platform/RegistryStore.h"

namespace {

using testsupport::TempDir;

// The built library itself, not this program's copy of it; only the symbol check reads this file.
const std::string kLibrary = ZELVAN_LIBRARY;
// The registry key that SetUp fills, with both IniPath and WorkPath set to the test's folder.
const std::string kInstallKey = "HKEY_LOCAL_MACHINE\\software\\Orvan\\Dorvix Auth Library";

using testsupport::ClosedPort;

// Every test runs in a folder of its own, which is also the current folder
// (the INI search looks there first for "zelvan.ini" and "params.json"), the
// root of the search and the home of the registry store. The trace goes into
// "zelvan.log" beside the library (this program's own copy of it); tests read
// what was appended during them.
class ApiTest : public ::testing::Test {
protected:
    // Runs after every member below has been made, so the folder, ORVAN_ROOT, ORVAN_REGISTRY and
    // the current folder are already in place when the INI file and the registry values are
    // written.
    void SetUp() override {
        WriteZelvanIni("");
        registry_.SetString(kInstallKey, "IniPath", dir_.dir());
        registry_.SetString(kInstallKey, "WorkPath", dir_.dir());
    }

    // The trace is written at its most detailed level; extra lines are added.
    void WriteZelvanIni(const std::string& extra) {
        // Each call replaces the whole file, and extra lines land in the same [Settings] section;
        // a test that changes it makes a new object afterwards.
        dir_.write("zelvan.ini", "[Settings]\nLogType=6\nConsole=0\n" + extra);
    }

    // The factory comes from the library loaded once for the whole program, and each call makes a
    // fresh object owned here. A null result throws, so the test fails instead of dereferencing
    // it.
    std::unique_ptr<Zelvan> Make() {
        std::unique_ptr<Zelvan> zelvan(testsupport::ZelvanFactory()());
        if (!zelvan)
            throw std::runtime_error("GetZelvan gave nothing");
        return zelvan;
    }

    // What the library traced since the test began.
    std::string Traced() const { return trace_.Text(); }

    // The value of a tag as Get copies it.
    static std::string Value(Zelvan& z, const char* name, int type = -1) {
        // Get needs room for one byte more than it copies, so 4096 bytes covers every value these
        // tests store (at most 499 bytes).
        std::vector<char> buffer(4096, '\0');
        // A negative result becomes "<fail>", which keeps a refused Get apart from an empty value.
        const int n = z.Get(name, buffer.data(), int(buffer.size()), type);
        return n < 0 ? "<fail>" : std::string(buffer.data(), std::size_t(n));
    }

    TempDir dir_;
    // Members are made in this order and undone in reverse, so the current folder and the
    // variables are restored before dir_ removes the folder.
    testsupport::ScopedEnv root_{"ORVAN_ROOT", dir_.dir()};
    testsupport::ScopedEnv store_{"ORVAN_REGISTRY", dir_ / "registry.ini"};
    platform::RegistryStore registry_{dir_ / "registry.ini"};
    testsupport::ScopedCurrentPath cwd_{dir_.path()};
    // Marks the end of the trace when the fixture is built, so Traced() sees only lines written
    // during this test.
    const testsupport::TraceSince trace_{testsupport::ZelvanTracePath()};
};

// The dynamic symbol table must hold exactly one name.
TEST_F(ApiTest, LibraryExportsOnlyTheFactory) {
    EXPECT_EQ(testsupport::ExportedSymbols(kLibrary), std::set<std::string>{"GetZelvan"});
}

TEST_F(ApiTest, GetCopiesWithoutTerminatorAndNeedsRoomForOneMore) {
    auto z = Make();
    ASSERT_EQ(z->Set("note", "ABCDEFGHIJKL", -1, -1), 0);

    // With no buffer, Get reports the room it needs: 12 bytes of text plus one gives 13.
    EXPECT_EQ(z->Get("note", static_cast<char*>(nullptr), 0, -1), 13);

    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    // With room for 13, all 12 bytes are copied and the 13th byte stays 'x': no terminator is
    // written.
    EXPECT_EQ(z->Get("note", buffer, 13, -1), 12);
    EXPECT_EQ(std::string(buffer, 12), "ABCDEFGHIJKL");
    EXPECT_EQ(buffer[12], 'x');

    // Room for exactly the 12 bytes is not enough, because Get wants one byte more than the data.
    EXPECT_EQ(z->Get("note", buffer, 12, -1), -1);
    EXPECT_STREQ(z->GetLastError(), "Try to get more buffer: buffer is [12] but data is [12]");

    std::memset(buffer, 'x', sizeof buffer);
    // A tag never set copies nothing into the buffer, yet still asks for one byte when given none.
    EXPECT_EQ(z->Get("never_set", buffer, 16, -1), 0);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(z->Get("never_set", static_cast<char*>(nullptr), 0, -1), 1);
}

// The 500-character text is stored as empty while 499 characters are kept, so the limit lies
// between them. An explicit length keeps bytes past an embedded zero. Type 7 is refused by Set but
// accepted by Get (see the next test).
TEST_F(ApiTest, SetStoresTheGivenBytes) {
    const std::string long500(500, 'a');
    const std::string long499(499, 'b');
    struct Case {
        const char* name;
        const char* value;
        int length;
        int type;
        int result;
        std::string stored;  // what Get reads back afterwards
    } cases[] = {
        {"amount", "1000", -1, -1, 0, "1000"},        // a dictionary tag
        {"my_param", "hello", -1, -1, 0, "hello"},    // any other name
        {"cut", "abcdef", 3, -1, 0, "abc"},           // the first length bytes
        {"zero_length", "abcdef", 0, -1, 0, ""},
        {"with_zero", "a\0b", 3, -1, 0, std::string("a\0b", 3)},
        {"too_long_text", long500.c_str(), -1, -1, 0, ""},  // counts as empty
        {"long_text", long499.c_str(), -1, -1, 0, long499},
        {"null_value", nullptr, -1, -1, 0, ""},
        {"null_with_length", nullptr, 5, -1, 0, ""},
        {"raw_type", "xyz", -1, 0, 0, "xyz"},
        {"type_seven", "xyz", -1, 7, -1, ""},          // refused, nothing stored
    };
    auto z = Make();
    // One object serves every case; the names differ, so no case reads another's value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(z->Set(c.name, c.value, c.length, c.type), c.result);
        EXPECT_EQ(Value(*z, c.name), c.stored);
    }
}

// The same 500 and 499 boundary holds for names. Every call refuses a null, empty or 500-character
// name, while Get also refuses type 8 and accepts type 7.
TEST_F(ApiTest, InvalidNamesAndTypesAreRefused) {
    const std::string name500(500, 'n');
    const std::string name499(499, 'n');
    auto z = Make();
    char buffer[8];
    long number = 7;
    for (const char* name : {static_cast<const char*>(nullptr), "", name500.c_str()}) {
        SCOPED_TRACE(name ? std::to_string(std::strlen(name)) + " characters" : "null");
        EXPECT_EQ(z->Set(name, "v", -1, -1), -1);
        EXPECT_EQ(z->Set(name, 5L, -1), -1);
        EXPECT_EQ(z->Get(name, buffer, sizeof buffer, -1), -1);
        EXPECT_STREQ(z->GetLastError(), "Try to get invalid KEY");
        EXPECT_EQ(z->Get(name, &number, -1), -1);
    }
    EXPECT_EQ(z->Set(name499.c_str(), "v", -1, -1), 0);
    EXPECT_EQ(Value(*z, name499.c_str()), "v");

    EXPECT_EQ(z->Get("amount", buffer, sizeof buffer, 8), -1);
    EXPECT_STREQ(z->GetLastError(), "Try to get type: 8");
    EXPECT_GE(z->Get("amount", buffer, sizeof buffer, 7), 0);
}

// Get with a long returns the length of the stored text, not the number: "5" gives 1, "-42" gives
// 3. Text that is not a number ("abc") still returns 3 and leaves 0, and an unset tag returns 0
// and sets 0.
TEST_F(ApiTest, NumbersGoInAndOutAsDecimalText) {
    auto z = Make();
    EXPECT_EQ(z->Set("count", 5L, -1), 0);
    EXPECT_EQ(Value(*z, "count"), "5");
    EXPECT_EQ(z->Set("negative", -42L, -1), 0);
    EXPECT_EQ(Value(*z, "negative"), "-42");
    ASSERT_EQ(z->Set("word", "abc", -1, -1), 0);

    long value = -1;
    EXPECT_EQ(z->Get("count", &value, -1), 1);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(z->Get("negative", &value, -1), 3);
    EXPECT_EQ(value, -42);
    EXPECT_EQ(z->Get("word", &value, -1), 3);
    EXPECT_EQ(value, 0);
    value = -1;
    EXPECT_EQ(z->Get("never_set", &value, -1), 0);
    EXPECT_EQ(value, 0);
}

// The double Set and Get, SetTags and GetTag all fail without storing anything and without leaving
// an error text.
TEST_F(ApiTest, UnsupportedOperationsFail) {
    auto z = Make();
    double d = 0;
    char buffer[8];
    EXPECT_EQ(z->Set("amount", 1.5, 0, 0), -1);
    EXPECT_EQ(z->SetTags("\x9F\x02\x01\x00", 4), -1);
    EXPECT_EQ(z->Get("amount", &d, 0, 0), -1);
    EXPECT_EQ(z->GetTag("amount", 0, buffer), -1);
    EXPECT_EQ(Value(*z, "amount"), "");
    EXPECT_STREQ(z->GetLastError(), "");
}

// Dictionary tags and other names are dropped alike.
TEST_F(ApiTest, ClearForgetsEveryTag) {
    auto z = Make();
    ASSERT_EQ(z->Set("amount", "1000", -1, -1), 0);
    ASSERT_EQ(z->Set("my_param", "x", -1, -1), 0);
    z->Clear();
    EXPECT_EQ(Value(*z, "amount"), "");
    EXPECT_EQ(Value(*z, "my_param"), "");
}

// The full number is still returned by Get. Only the trace masks it, keeping the first six and
// last four digits with six stars between.
TEST_F(ApiTest, CardNumbersReachTheTraceMasked) {
    auto z = Make();
    ASSERT_EQ(z->Set("pan", "4111111111111111", -1, -1), 0);
    EXPECT_EQ(Value(*z, "pan"), "4111111111111111");
    const std::string traced = Traced();
    EXPECT_EQ(traced.find("4111111111111111"), std::string::npos);
    EXPECT_NE(traced.find("Set Key [pan]: [411111******1111] [0]"), std::string::npos) << traced;
}

// Each case reads only its own trace lines through its own TraceSince. PING, null and empty fail
// without a checked line, CLEAR, END and CONNECT find no object, and START tries the closed port
// and finds no connection.
TEST_F(ApiTest, SpecialCommandsThatCannotRunFail) {
    struct Case {
        const char* command;
        const char* data;
        const char* traced;  // a line the trace must have got
    } cases[] = {
        {"PING", "1", nullptr},
        {nullptr, "1", nullptr},
        {"", "1", nullptr},
        {"DLG_DIRECT", "CLEAR", "DLG_DIRECT: no object"},
        {"DLG_DIRECT", "END", "DLG_DIRECT: no object"},
        {"DLG_DIRECT", "START", "DLG_DIRECT: Run: no connection"},
        {"PROXY_MODE", "CONNECT", "PROXY_MODE: no object"},
        {"PROXY_MODE", "START", "PROXY_MODE: Run: no connection"},
    };
    // Nobody answers where the terminal should be.
    dir_.write("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nTIMEOUT=200\nPORT_IP=" + std::to_string(ClosedPort()) + "\n");
    auto z = Make();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command ? c.command : "null") + " " + c.data);
        const testsupport::TraceSince since(testsupport::ZelvanTracePath());
        EXPECT_EQ(z->Run(c.command, c.data, -1), -1);
        if (c.traced) {
            EXPECT_TRUE(since.Has(std::string("[ERR] *** ") + c.traced));
        }
    }
    // The last error text comes from the last case, PROXY_MODE START.
    EXPECT_STREQ(z->GetLastError(), "Run: no connection");
    // START found no terminal, so no session was left open.
    const testsupport::TraceSince since(testsupport::ZelvanTracePath());
    // CLEAR again finds no object, so the failed START opened no session.
    EXPECT_EQ(z->Run("DLG_DIRECT", "CLEAR", -1), -1);
    EXPECT_TRUE(since.Has("DLG_DIRECT: no object"));
}

// The first object lives in its own block and is destroyed before the INI file is rewritten and a
// second object is made. Without UTF8=1 the bytes reach the trace unchanged; with it they arrive
// converted.
TEST_F(ApiTest, CommandDataCanArriveInUtf8) {
    const char* word = "\xD1\x91\xD0\xB6";  // "ёж" in UTF-8; "\xB8\xE6" in Windows-1251
    {
        auto z = Make();
        EXPECT_EQ(z->Run("DLG_DIRECT", word, -1), -1);
        EXPECT_NE(Traced().find("DlgDirectCommand: \xD1\x91\xD0\xB6\n"), std::string::npos);
    }
    WriteZelvanIni("UTF8=1\n");
    auto z = Make();
    EXPECT_EQ(z->Run("DLG_DIRECT", word, -1), -1);
    EXPECT_NE(Traced().find("DlgDirectCommand: \xB8\xE6\n"), std::string::npos);
}

// Stop returns 0 both before and after the other calls. SetSwsAdditionalData returns the length it
// was given, here 3, and a null callback of kind 0 is accepted.
TEST_F(ApiTest, StopWithNothingRunningDoesNothing) {
    auto z = Make();
    EXPECT_EQ(z->Stop(), 0);
    EXPECT_EQ(z->SetSwsAdditionalData("abc", 3), 3);
    z->SetCallbackFunc(nullptr, 0);
    EXPECT_EQ(z->Stop(), 0);
}

// Cases that end the scan early keep what was taken before the stop. In "non-text preset" the type
// "QR" is kept, the numeric name stops the scan, and the later duplicate type "X" is never
// applied.
TEST_F(ApiTest, InitTagsTakesThePresetsOfTheOperation) {
    struct Case {
        const char* what;
        const char* json;
        int operation;
        std::string name;
        std::string type;
    } cases[] = {
        {"matching object", R"([{"op_type":"1","qr_pay_sys_name":"sbp"}])", 1, "sbp", ""},
        {"no matching object", R"([{"op_type":"1","qr_pay_sys_name":"sbp"}])", 12, "", ""},
        {"first match wins",
         R"([{"op_type":"2","qr_pay_sys_name":"a"},{"op_type":"2","qr_pay_sys_name":"b"}])", 2, "a", ""},
        {"both presets", R"([{"op_type":"7","qr_pay_sys_type":"QR","qr_pay_sys_name":"sbp"}])", 7, "sbp", "QR"},
        {"op_type must be text", R"([{"op_type":1,"qr_pay_sys_name":"sbp"}])", 1, "", ""},
        {"empty preset ends the scan", R"([{"op_type":"1","qr_pay_sys_type":"","qr_pay_sys_name":"sbp"}])", 1, "",
         ""},
        {"non-text preset ends the scan",
         R"([{"op_type":"1","qr_pay_sys_type":"QR","qr_pay_sys_name":5,"qr_pay_sys_type":"X"}])", 1, "", "QR"},
        {"other members are skipped", R"([3,"x",{"op_type":"4","other":1,"qr_pay_sys_name":"n"}])", 4, "n", ""},
        {"top level not an array", R"({"op_type":"1","qr_pay_sys_name":"sbp"})", 1, "", ""},
        {"not JSON", "[{", 1, "", ""},
        {"empty file", "", 1, "", ""},
        {"negative operation", R"([{"op_type":"-1","qr_pay_sys_name":"sbp"}])", -1, "", ""},
    };
    // params.json is rewritten and a new object made for each case, and initTags then reads the
    // file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir_.write("params.json", c.json);
        auto z = Make();
        z->initTags(c.operation);
        EXPECT_EQ(Value(*z, "qr_pay_sys_name"), c.name);
        EXPECT_EQ(Value(*z, "qr_pay_sys_type"), c.type);
    }
    // Without params.json, initTags sets no preset.
    std::filesystem::remove(dir_ / "params.json");
    auto z = Make();
    z->initTags(1);
    EXPECT_EQ(Value(*z, "qr_pay_sys_name"), "");
}

// One object serves all cases while zudorur.ini is rewritten before each Run. The differing
// results (-3 for COM10, -1 for the closed loopback port) show the settings are read again on each
// Run.
TEST_F(ApiTest, TerminalCheckAndSettingsUpdateReportConnectionFailures) {
    struct Case {
        const char* command;
        const char* data;
        std::string settings;
        int result;
    } cases[] = {
        {"TEST_PING", "1", "PORT=COM10\n", -3},
        {"SETTINGS", "KEY:VALUE", "PORT=COM10\n", -3},
        {"TEST_PING", "1", "PORT=ETH\nADDR_IP=127.0.0.1\nTIMEOUT=200\nPORT_IP=" + std::to_string(ClosedPort()) + "\n",
         -1},
    };
    auto z = Make();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.settings);
        dir_.write("zudorur.ini", c.settings);
        EXPECT_EQ(z->Run(c.command, c.data, -1), c.result);
    }
}

// One byte 0x01, the payload length as two bytes with the high byte first, then the payload. For
// example "ENDTR" becomes 01 00 05 followed by the five letters.
std::string Frame(const std::string& payload) {
    return std::string{'\x01', char(payload.size() >> 8), char(payload.size() & 0xFF)} + payload;
}

// The caller's data callback (kind 1) and what it was given.
std::vector<std::string> g_data;
// A plain function receives no context, so what it gets goes into the global g_data. Only the
// first length bytes are kept.
std::string OnData(const std::string& payload, unsigned int length) {
    g_data.push_back(payload.substr(0, length));
    return {};
}
// Registered first and then replaced by OnData; its mark in g_data would show the second
// registration did not take the place of the first.
std::string OnDataReplaced(const std::string&, unsigned int) {
    g_data.push_back("<replaced callback>");
    return {};
}

// The 1500 bytes repeat the alphabet, so each chunk can be matched against its place in the data.
// The script answers the start message and then sends six commands, reading one reply after each.
TEST_F(ApiTest, AnOperationRunsOnTheTerminalWithTheCallersDataAndCallbacks) {
    testsupport::LoopbackPeer terminal;
    dir_.write("ops.ini", "1=1,1,Purchase\n");
    dir_.write("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(terminal.port()) +
                                  "\nTIMEOUT=300\nPPAD_IDLE_TO=2000\nNODIALOGS\nOPERATION_INI_FILE=ops.ini\n");
    std::string sws(1500, '\0');
    for (std::size_t i = 0; i < sws.size(); ++i)
        sws[i] = char('a' + i % 26);
    auto z = Make();
    ASSERT_EQ(z->Set("amount", "1000", -1, -1), 0);
    ASSERT_EQ(z->SetSwsAdditionalData(sws.data(), int(sws.size())), 1500);
    z->SetCallbackFunc(reinterpret_cast<void*>(&OnDataReplaced), 1);
    z->SetCallbackFunc(reinterpret_cast<void*>(&OnData), 1);
    g_data.clear();

    std::vector<std::string> answers;
    std::thread script([&] {
        if (!terminal.Accept())
            return;
        answers.push_back(terminal.ReadFrame());  // the start message
        for (const char* command : {"DLSDATAGET:", "DLSDATAGET:", "DLSDATAGET:", "DATAJSON:{\"a\":1}", "STORERC:5",
                                    "ENDTR"}) {
            terminal.Write(Frame(command));
            answers.push_back(terminal.ReadFrame());
        }
    });
    // Run blocks while the thread plays the terminal; the join comes before any check because the
    // thread fills answers.
    const int result = z->Run(1);
    script.join();

    EXPECT_EQ(result, 5);
    ASSERT_EQ(answers.size(), 7u);
    EXPECT_FALSE(answers[0].empty());
    // The extra data goes out in two chunks, 1024 bytes and then the remaining 476. The third
    // DLSDATAGET, with nothing left, gets "ER".
    EXPECT_EQ(answers[1], sws.substr(0, 1024));
    EXPECT_EQ(answers[2], sws.substr(1024));
    EXPECT_EQ(answers[3], "ER");
    EXPECT_EQ(answers[4], "OK");
    EXPECT_EQ(g_data, std::vector<std::string>{"{\"a\":1}"});
    EXPECT_EQ(answers[5], "OK");
    EXPECT_EQ(answers[6], "OK");
    EXPECT_NE(Traced().find("[INF] Stop: 1 (5)\n"), std::string::npos);
}

// The short TIMEOUT and PPAD_IDLE_TO keep the waiting brief. The stopper calls Stop about every
// millisecond and counts any result outside -1 to 1.
TEST_F(ApiTest, StopFromAnotherThreadWhileTheOperationRuns) {
    testsupport::LoopbackPeer terminal;  // accepts the link and never answers
    dir_.write("ops.ini", "1=1,1,Purchase\n");
    dir_.write("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(terminal.port()) +
                                  "\nTIMEOUT=50\nPPAD_IDLE_TO=200\nNODIALOGS\nOPERATION_INI_FILE=ops.ini\n");
    auto z = Make();
    ASSERT_EQ(z->Set("amount", "1000", -1, -1), 0);

    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::thread stopper([&] {
        while (!done) {
            const int r = z->Stop();
            if (r < -1 || r > 1)
                ++unexpected;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const int result = z->Run(1);
    done = true;
    stopper.join();

    EXPECT_EQ(unexpected, 0);
    EXPECT_NE(Traced().find(" [DBG] Stop\n"), std::string::npos);  // the running engine was asked
    // Without a STORERC from the terminal, Run returns 999.
    EXPECT_EQ(result, 999);  // the terminal never delivered a response code
    EXPECT_EQ(z->Stop(), 0);
    // The link was queued during Run, so Accept with no wait finds it, and the start message is
    // already there to read.
    ASSERT_TRUE(terminal.Accept(0));
    EXPECT_FALSE(terminal.ReadFrame(1000).empty());  // the start message went out
}

}  // namespace
