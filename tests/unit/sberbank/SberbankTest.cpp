// Operations delegated to the bank's terminal library, through the real
// libzelvan.so and the recording stand-in of libpilot_nt.so (see Main.cpp
// for how the stand-in is put on the library search path).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Installation.h"
#include "ProcessTrace.h"
#include "TempDir.h"
#include "ZelvanLibrary.h"
#include "orvan/Zelvan.h"

namespace {

using testsupport::TempDir;

// The folder on the library search path (Main.cpp), holding this program's
// copy of libzelvan.so.
using testsupport::LibraryFolder;

// The operations table of every test: number=type,index,name.
constexpr const char* kOperations =
    "1=1,1,Purchase\n"
    "2=2,1,Close day\n"
    "3=3,1,Something else\n"
    "4=1,2,Purchase, second index\n"
    "5=2,0,Close day, no index\n";

// Each test gets an installation. Its zelvan.ini selects the interface, and its zudorur.ini names
// the cheque file and the operations table. The full library build sits on the search path, and
// environment variables name a record file and a script. Members are built in declaration order,
// so install_ exists before the paths taken from its root.
class SberbankTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetInterface("SBERBANK");
        install_.Ini("zudorur.ini", "CHEQ_FILE=cheque.txt\nOPERATION_INI_FILE=ops.ini\n");
        install_.Ini("ops.ini", kOperations);
        UseLibrary(PILOT_NT_FULL);
        // Traced() then sees only what is written after this mark.
        trace_.Restart();
    }
    // The copy is removed so that the next test chooses its own build.
    void TearDown() override { std::filesystem::remove(Stand_in()); }

    static std::string Stand_in() { return LibraryFolder() + "libpilot_nt.so"; }
    // Puts a build of the stand-in on the search path (an empty path: none).
    static void UseLibrary(const std::string& build) {
        // copy_file with default options fails when the target exists, so the old copy goes first.
        std::filesystem::remove(Stand_in());
        if (!build.empty()) std::filesystem::copy_file(build, Stand_in());
    }
    void SetInterface(const std::string& value) {
        // INTERFACE picks the delegated bank path; InterfaceIsComparedInUpperCase shows its case
        // rule.
        install_.Root().write("zelvan.ini", "[Settings]\nLogType=6\nConsole=0\nINTERFACE=" + value + "\n");
    }
    void Script(const std::string& lines) { install_.Root().write("pilot.script", lines); }

    std::unique_ptr<Zelvan> Make() const {
        // ZelvanFactory gives a callable, and the unique_ptr owns what it returns.
        std::unique_ptr<Zelvan> z(testsupport::ZelvanFactory()());
        if (!z) throw std::runtime_error("GetZelvan gave nothing");
        return z;
    }
    // A fresh API object with the amount set runs the operation.
    int Run(int operation, std::unique_ptr<Zelvan>* keep = nullptr) const {
        auto z = Make();
        // The amount shows up in the recorded call as its last field, 1000.
        z->Set("amount", "1000", -1, -1);
        const int result = z->Run(operation);
        // Handing the object out lets a test read result tags after the run; otherwise it is
        // destroyed on return.
        if (keep) *keep = std::move(z);
        return result;
    }

    static std::string Value(Zelvan& z, const char* name) {
        std::vector<char> buffer(4096, '\0');
        // Get returns the length copied into the 4096-byte buffer, or a negative count on failure.
        const int n = z.Get(name, buffer.data(), int(buffer.size()), -1);
        // A failed Get reads as <fail>, so it is told apart from an empty tag.
        return n < 0 ? "<fail>" : std::string(buffer.data(), std::size_t(n));
    }
    std::string Traced() const { return trace_.Text(); }
    // The trailing newline lets the text match only at the end of a traced line.
    bool TracedLine(const std::string& line) const { return Traced().find(line + "\n") != std::string::npos; }
    // What the stand-in recorded, and a fresh record from here on.
    std::string Calls() {
        const std::string calls = TempDir::read(callsPath_);
        std::filesystem::remove(callsPath_);
        return calls;
    }
    std::string Cheque() const { return install_.Exchange("cheque.txt"); }

    testsupport::Installation install_;
    testsupport::Seat seat_{install_};
    // The two environment variables point the recording library at this record file and script for
    // the fixture's lifetime.
    std::string callsPath_ = install_.Root() / "pilot.calls";
    testsupport::ScopedEnv calls_{"PILOT_NT_LOG", callsPath_};
    testsupport::ScopedEnv script_{"PILOT_NT_SCRIPT", install_.Root() / "pilot.script"};
    testsupport::TraceSince trace_{testsupport::ZelvanTracePath()};
};

TEST_F(SberbankTest, CardOperationLeavesResultTagsAndChequeFile) {
    // The escaped \r\n pairs in the script become CR LF in the receipt, which the tags and the
    // cheque show as LF.
    Script(
        "version=658188\n"
        "response_code=000\n"
        "message=APPROVED\n"
        "card_type=2\n"
        "receipt=SHOP\\r\\nCARD 4276123456789012\\r\\nTOTAL 10.00\\r\\n\n"
        "auth_code=AB1234\n"
        "card_number=4276123456789012\n"
        "receipt_number=17\n"
        "rrn=123456789012\n");
    std::unique_ptr<Zelvan> z;
    EXPECT_EQ(Run(1, &z), 0);

    // One run loads the library, asks its version, makes a single card call ending in the amount,
    // and unloads the library.
    EXPECT_EQ(Calls(), "load\n_GetVer\n_card_authorize6|null|1|1000\nunload\n");
    const std::map<std::string, std::string> expected = {
        {"response_code", "000"},
        {"text_message", "APPROVED"},
        {"card_type", "Mastercard"},
        {"auth_code", "AB1234"},
        {"pan", "4276123456789012"},
        {"receipt_number", "17"},
        {"rrn", "123456789012"},
        {"slip", "SHOP\nCARD 4276123456789012\nTOTAL 10.00\n"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(Value(*z, name.c_str()), value) << name;
    // The cheque file holds the same text as the slip tag.
    EXPECT_EQ(Cheque(), "SHOP\nCARD 4276123456789012\nTOTAL 10.00\n");

    EXPECT_TRUE(TracedLine("[INF] DLL VER: [0A0B0C]"));
    EXPECT_TRUE(TracedLine("[INF] Sberbank: result: [0]"));
    EXPECT_TRUE(TracedLine("[INF] Sberbank: RCode: [000]"));
    EXPECT_TRUE(TracedLine("[INF] Sberbank: AMessage: [APPROVED]"));
    // A Stop line carries the operation number and, in brackets, Run's result.
    EXPECT_TRUE(TracedLine("[INF] Stop: 1 (0)"));
    // The receipt is traced, but never with the card number in clear.
    EXPECT_NE(Traced().find("Sberbank: card_authorize Check: [SHOP"), std::string::npos);
    EXPECT_EQ(Traced().find("4276123456789012"), std::string::npos);
}

// Going by the table, only type 1 with index 1 and type 2 with index 1 reach the library; any
// other pair of type and index gets -1 after the version query.
TEST_F(SberbankTest, OperationTypeAndIndexChooseTheEntryPoint) {
    struct Case {
        int operation;
        const char* call;  // null: nothing but the version is asked for
    };
    const Case cases[] = {
        {1, "_card_authorize6|null|1|1000"},
        {2, "_close_day|2|1000"},
        {3, nullptr},
        {4, nullptr},
        {5, nullptr},
    };
    Script("result=0\n");
    for (const Case& c : cases) {
        trace_.Restart();
        const int result = Run(c.operation);
        const std::string calls = Calls();
        if (c.call) {
            EXPECT_EQ(result, 0) << c.operation;
            EXPECT_EQ(calls, std::string("load\n_GetVer\n") + c.call + "\nunload\n") << c.operation;
        } else {
            EXPECT_EQ(result, -1) << c.operation;
            EXPECT_EQ(calls, "load\n_GetVer\nunload\n") << c.operation;
            // The error names the operation number, not its type.
            EXPECT_TRUE(TracedLine("[ERR] *** Sberbank: unsupported command type: [" + std::to_string(c.operation) +
                                   "]"))
                << c.operation;
        }
    }
}

TEST_F(SberbankTest, ReceiptLineEndsBecomeLineFeeds) {
    // Only CR LF pairs shrink to LF: the lone CR before D and the lone LF before E stay as they
    // are.
    Script("receipt=A\\r\\nB\\r\\n\\r\\nC\\rD\\nE\n");
    std::unique_ptr<Zelvan> z;
    EXPECT_EQ(Run(1, &z), 0);
    EXPECT_EQ(Value(*z, "slip"), "A\nB\n\nC\rD\nE");
    EXPECT_EQ(Cheque(), "A\nB\n\nC\rD\nE");
}

TEST_F(SberbankTest, WithoutReceiptTheOldChequeFileIsGone) {
    // A cheque file left by an earlier run must be deleted when no receipt comes back, while the
    // other tags are still set.
    install_.Root().write("exchange/cheque.txt", "the last operation's receipt");
    Script("response_code=000\n");
    std::unique_ptr<Zelvan> z;
    EXPECT_EQ(Run(1, &z), 0);
    EXPECT_FALSE(std::filesystem::exists(install_.ExchangeDir() + "cheque.txt"));
    EXPECT_EQ(Value(*z, "slip"), "");
    EXPECT_EQ(Value(*z, "response_code"), "000");
}

TEST_F(SberbankTest, CardTypeNames) {
    // Numbers 1 to 9 have names; anything else, including 0 and negatives, gives unknown and one
    // warning line with the number.
    const std::map<int, std::string> names = {
        {1, "Visa"},         {2, "Mastercard"}, {3, "Maestro"},      {4, "Amex"},     {5, "DinersCLub"},
        {6, "VisaElectron"}, {7, "PRO100"},     {8, "Cashier card"}, {9, "Sbercard"}, {0, "unknown"},
        {10, "unknown"},     {12, "unknown"},   {-1, "unknown"},
    };
    for (const auto& [number, name] : names) {
        Script("card_type=" + std::to_string(number) + "\n");
        trace_.Restart();
        std::unique_ptr<Zelvan> z;
        EXPECT_EQ(Run(1, &z), 0);
        EXPECT_EQ(Value(*z, "card_type"), name) << number;
        const bool warned = TracedLine("[WAR] * Sberbank: unknown card type: " + std::to_string(number));
        EXPECT_EQ(warned, name == "unknown") << number;
    }
}

TEST_F(SberbankTest, ReceiptNumberOnlyWhenAboveZero) {
    const std::map<int, std::string> cases = {{0, ""}, {-5, ""}, {1, "1"}, {424242, "424242"}};
    for (const auto& [number, tag] : cases) {
        Script("receipt_number=" + std::to_string(number) + "\n");
        std::unique_ptr<Zelvan> z;
        EXPECT_EQ(Run(1, &z), 0);
        EXPECT_EQ(Value(*z, "receipt_number"), tag) << number;
    }
}

TEST_F(SberbankTest, FieldsThatFillTheirWidthAreReadNoFurther) {
    // Every text fills its field, without a terminating zero; the bytes that
    // follow (the next field) must not leak into the tag.
    Script(
        "response_code=Z9\n"
        "message=ABCDEFGHIJKLMNOP\n"
        "auth_code=1234567\n"
        "rrn=1234567890123\n"
        "card_number=1234567890123456789012345678901234567890\n"
        "card_type=1\n"
        "receipt_number=5\n");
    std::unique_ptr<Zelvan> z;
    EXPECT_EQ(Run(1, &z), 0);
    EXPECT_EQ(Value(*z, "response_code"), "Z9");
    EXPECT_EQ(Value(*z, "text_message"), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(Value(*z, "auth_code"), "1234567");
    EXPECT_EQ(Value(*z, "rrn"), "1234567890123");
    // The card number is taken up to 25 characters.
    EXPECT_EQ(Value(*z, "pan"), "1234567890123456789012345");
    EXPECT_EQ(Value(*z, "card_type"), "Visa");
}

TEST_F(SberbankTest, AFailingCallIsReturnedWithWhatTheLibraryLeft) {
    Script("result=4134\nresponse_code=Z3\nmessage=DECLINED\n");
    std::unique_ptr<Zelvan> z;
    // A non-zero library result becomes Run's result as it is, and the tags the library left are
    // still read.
    EXPECT_EQ(Run(1, &z), 4134);
    EXPECT_EQ(Value(*z, "response_code"), "Z3");
    EXPECT_EQ(Value(*z, "text_message"), "DECLINED");
    EXPECT_TRUE(TracedLine("[INF] Sberbank: result: [4134]"));
    EXPECT_TRUE(TracedLine("[INF] Stop: 1 (4134)"));
}

// Both entry points are looked up right after loading and before the version query, whatever the
// operation type.
TEST_F(SberbankTest, AMissingFunctionFailsBeforeAnyCall) {
    struct Case {
        const char* build;
        int operation;
        const char* line;
    };
    // _card_authorize is required even though it is never called, also
    // for the end of day.
    const Case cases[] = {
        {PILOT_NT_WITHOUT_CARD_AUTHORIZE, 2, "Sberbank: function not loaded: [_card_authorize]"},
        {PILOT_NT_WITHOUT_CARD_AUTHORIZE, 1, "Sberbank: function not loaded: [_card_authorize]"},
        {PILOT_NT_WITHOUT_CLOSE_DAY, 1, "Sberbank: function not loaded: [_close_day]"},
    };
    Script("result=0\n");
    for (const Case& c : cases) {
        UseLibrary(c.build);
        trace_.Restart();
        EXPECT_EQ(Run(c.operation), -1) << c.line;
        // Only load and unload are recorded: there is no version query and no operation call.
        EXPECT_EQ(Calls(), "load\nunload\n") << c.line;
        EXPECT_TRUE(TracedLine(std::string("[ERR] *** ") + c.line)) << c.line;
    }
}

TEST_F(SberbankTest, FailuresBeforeTheLibraryEndInMinusOne) {
    struct Case {
        const char* what;
        const char* library;
        const char* zudorur;
        int operation;
        const char* line;
    };
    // In every row nothing is recorded, so the failure comes before the library does any work.
    const Case cases[] = {
        {"no library", "", "OPERATION_INI_FILE=ops.ini\n", 1, "Sberbank: DLL not loaded: [libpilot_nt.so]"},
        {"unknown operation", PILOT_NT_FULL, "OPERATION_INI_FILE=ops.ini\n", 9, "Sberbank: command not exist: 9"},
        {"no operations table", PILOT_NT_FULL, "", 1, "Sberbank: open OPS file fail, see debug log"},
        {"missing operations table", PILOT_NT_FULL, "OPERATION_INI_FILE=nowhere.ini\n", 1,
         "Sberbank: open OPS file fail, see debug log"},
    };
    for (const Case& c : cases) {
        UseLibrary(c.library);
        // This replaces the fixture's zudorur.ini, so every row drops the cheque file setting.
        install_.Ini("zudorur.ini", c.zudorur);
        trace_.Restart();
        EXPECT_EQ(Run(c.operation), -1) << c.what;
        EXPECT_EQ(Calls(), "") << c.what;
        EXPECT_TRUE(TracedLine(std::string("[ERR] *** ") + c.line)) << c.what;
        EXPECT_TRUE(TracedLine("[INF] Stop: " + std::to_string(c.operation) + " (-1)")) << c.what;
    }
}

TEST_F(SberbankTest, InterfaceIsComparedInUpperCase) {
    Script("response_code=000\n");
    // Lower and mixed case both select the delegated path, and operation 2 runs the end-of-day
    // call.
    for (const char* value : {"sberbank", "SberBank"}) {
        SetInterface(value);
        EXPECT_EQ(Run(2), 0) << value;
        EXPECT_EQ(Calls(), "load\n_GetVer\n_close_day|2|1000\nunload\n") << value;
    }
}

}  // namespace
