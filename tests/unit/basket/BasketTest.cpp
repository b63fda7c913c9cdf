// The basket of goods served by a real engine to a loopback terminal: the
// basket in the caller's parameters, the caller's basket callback a plain
// function registered by its address, answers read from the terminal's side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "EngineFixture.h"
#include "orvan/BasketApi.h"
#include "ri/Texts.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using Params = std::map<std::string, std::string>;

// ---- The caller's basket callback -------------------------------------------

// What the callback does when called: fill the basket through the tag set and
// answer with result.
struct CallbackState {
    // Set by SetUp to the fixture's tag set. The callback adds its fill through this pointer, so
    // it must be set before any command that can reach the callback.
    Tags* tags = nullptr;
    // Each call adds one. Header cases reset it before every request and compare it with the
    // expected count, which is zero when the engine refuses the address before calling.
    int calls = 0;
    // Returned by the callback. A non-zero value, negative included, makes the header request fail
    // with "GetBasketOfGoods fail: [value]".
    int result = 0;
    // Added to the tags as raw values on every call. A test can stand for a caller that builds the
    // basket only when asked.
    Params fill;
};
// A function-local static gives the argument-less callback somewhere to read and write. SetUp
// assigns a fresh state, so nothing carries from one test to the next.
CallbackState& Callback() {
    static CallbackState state;
    return state;
}

// The callback type takes no arguments, so everything comes from the shared state. It dereferences
// tags, which SetUp must have set.
int BasketCallback() {
    CallbackState& state = Callback();
    ++state.calls;
    for (const auto& [name, value] : state.fill) state.tags->Add(name, value, 0, Tags::TAG_RAW);
    return state.result;
}
// Fails the build if the callback's signature drifts from GetBasketOfGoodsCB, so the address
// handed to the engine is always of the type it calls through.
static_assert(std::is_same_v<decltype(&BasketCallback), GetBasketOfGoodsCB>);

// Decimal text of the pointer value, the form the "GetBasketOfGoods" parameter carries. The cases
// show that "0" and non-numeric text are refused without any call.
std::string AddressOf(GetBasketOfGoodsCB callback) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(callback));
}

// The fuel item: item 0 of a one-item basket, layout version 1.
const Params kFuelItem = {
    {"BASKET/ITEMS", "1"},
    {"BASKET/ITEM_0/VERSION", "1"},
    {"BASKET/ITEM_0/PRODUCT_NAME", "Fuel"},
    {"BASKET/ITEM_0/COMMODITY_CODE", "95"},
    {"BASKET/ITEM_0/DISPENSER_NUMBER", "3"},
    {"BASKET/ITEM_0/MEASURE", "L"},
    {"BASKET/ITEM_0/EXPONENTA", "2"},
    {"BASKET/ITEM_0/QUANTITY", "1000"},
    {"BASKET/ITEM_0/PRICE", "5000"},
    {"BASKET/ITEM_0/AMOUNT", "50000"},
};

// Takes the parameters by value, so shared constants such as kFuelItem stay untouched. Changes
// overwrite keys or add new ones. For example, With(kFuelItem, {{"BASKET/ITEMS", "2"}}) is the
// fuel item with a count of 2.
Params With(Params params, const Params& changes) {
    for (const auto& [name, value] : changes) params[name] = value;
    return params;
}
// Removing a key that is absent leaves the copy as it was.
Params Without(Params params, const std::string& name) {
    params.erase(name);
    return params;
}

// ---- Fixture -----------------------------------------------------------------

class BasketTest : public testsupport::EngineTest {
protected:
    // The reset also clears the tags pointer, so the pointer is set after the reset and not before
    // it.
    void SetUp() override {
        Start();
        Callback() = CallbackState();
        Callback().tags = &tags_;
    }

    // The caller's parameters, replacing whatever was there.
    void SetParams(const Params& params) {
        // Clearing first keeps values from an earlier case of the same loop out of the next case.
        tags_.Clear();
        for (const auto& [name, value] : params) tags_.Add(name, value, 0, Tags::TAG_RAW);
    }
    // Serves one terminal command; the answer the terminal got.
    std::string Ask(const std::string& command) {
        // The log length is noted before the command, so LastLog returns only what this command
        // wrote.
        logStart_ = install_.OperationLogs().size();
        // Returns 0 even when the terminal is answered "ER". A refusal shows only in the reply and
        // in the log.
        EXPECT_EQ(engine().ProcessCommand(command), 0);
        // The engine's answer, read from the terminal's end of the loopback.
        return peer_.ReadFrame();
    }
    // The operation log written by the last command.
    std::string LastLog() const { return install_.OperationLogs().substr(logStart_); }
    std::string Param(const std::string& name) const {
        const auto& params = tags_.GetParams();
        const auto found = params.find(name);
        return found == params.end() ? "<none>" : found->second;
    }

    // An offset into the operation log text, set by each Ask.
    std::size_t logStart_ = 0;
};

// ---- "BHEADERGET:" -------------------------------------------------------------

const Params kHeader = {
    {"BASKET/ITEMS", "2"}, {"BASKET/CURRENCY", "643"}, {"BASKET/TOTAL", "150000"}, {"BASKET/SALE", "1"}};

// Each case sets the callback's result, sends "BHEADERGET:" with a version, and checks the reply,
// the number of calls and the logged error. A good reply is "OK:" followed by ITEMS, CURRENCY,
// TOTAL and SALE, each ending in a colon.
TEST_F(BasketTest, HeaderRequestCallsTheCallbackAndChecksTheHeader) {
    // Every case that should reach the callback uses this same address.
    const std::string callback = AddressOf(&BasketCallback);
    // calls is the expected callback count. error is empty for the cases that must log no error at
    // all.
    struct Case {
        const char* name;
        Params params;
        int callbackResult;
        std::string payload;
        int calls;
        std::string reply;
        std::string error;  // the text after "ERROR: Request Basket Header: "
    };
    // Only a missing or unusable address is refused with zero calls. Every other case calls once,
    // even when the version or a header value is refused afterwards. The version is read as a
    // number: "" reads as 0 and " 1" passes.
    const Case cases[] = {
        {"complete header", With(kHeader, {{"GetBasketOfGoods", callback}}), 0, "1", 1, "OK:2:643:150000:1:", ""},
        {"no callback parameter", kHeader, 0, "1", 0, "ER", "No callback function initialized"},
        {"zero address", With(kHeader, {{"GetBasketOfGoods", "0"}}), 0, "1", 0, "ER", "No basket of goods"},
        {"non-numeric address", With(kHeader, {{"GetBasketOfGoods", "callback"}}), 0, "1", 0, "ER",
         "No basket of goods"},
        {"callback fails", With(kHeader, {{"GetBasketOfGoods", callback}}), 7, "1", 1, "ER",
         "GetBasketOfGoods fail: [7]"},
        {"negative failure code", With(kHeader, {{"GetBasketOfGoods", callback}}), -1, "1", 1, "ER",
         "GetBasketOfGoods fail: [-1]"},
        // The version is checked only after the callback has run.
        {"version 2", With(kHeader, {{"GetBasketOfGoods", callback}}), 0, "2", 1, "ER",
         "Version number unsupported: [2]"},
        {"empty version", With(kHeader, {{"GetBasketOfGoods", callback}}), 0, "", 1, "ER",
         "Version number unsupported: [0]"},
        {"version with blanks", With(kHeader, {{"GetBasketOfGoods", callback}}), 0, " 1", 1, "OK:2:643:150000:1:",
         ""},
        {"no header at all", {{"GetBasketOfGoods", callback}}, 0, "1", 1, "ER", "no BASKET/ITEMS"},
        {"no items", With(Without(kHeader, "BASKET/ITEMS"), {{"GetBasketOfGoods", callback}}), 0, "1", 1, "ER",
         "no BASKET/ITEMS"},
        {"no currency", With(Without(kHeader, "BASKET/CURRENCY"), {{"GetBasketOfGoods", callback}}), 0, "1", 1,
         "ER", "no BASKET/CURRENCY"},
        {"no total", With(Without(kHeader, "BASKET/TOTAL"), {{"GetBasketOfGoods", callback}}), 0, "1", 1, "ER",
         "no BASKET/TOTAL"},
        {"no sale", With(Without(kHeader, "BASKET/SALE"), {{"GetBasketOfGoods", callback}}), 0, "1", 1, "ER",
         "no BASKET/SALE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetParams(c.params);
        // Cases share one state, so the count from the previous case must be cleared.
        Callback().calls = 0;
        Callback().result = c.callbackResult;
        EXPECT_EQ(Ask("BHEADERGET:" + c.payload), c.reply);
        EXPECT_EQ(Callback().calls, c.calls);
        const std::string log = LastLog();
        // The command line is logged whether or not the request succeeds.
        EXPECT_THAT(log, HasSubstr("Basket of goods header request command"));
        // The trailing newline in the expected text rules out extra words after the error message.
        if (c.error.empty())
            EXPECT_THAT(log, Not(HasSubstr("ERROR:")));
        else
            EXPECT_THAT(log, HasSubstr("ERROR: Request Basket Header: " + c.error + "\n"));
    }
}

// The callback runs on each header request and fills the tags. The item request in between is
// answered from those tags without a call of its own, as the count of 2 shows.
TEST_F(BasketTest, CallbackFillsTheBasketWhileTheTerminalAsks) {
    SetParams({{"GetBasketOfGoods", AddressOf(&BasketCallback)}});
    // The fill is the fuel item plus currency 643, total 50000 and sale 0. This gives the header
    // reply "OK:1:643:50000:0:", with 1 being the item count.
    Callback().fill = With(kFuelItem, {{"BASKET/CURRENCY", "643"}, {"BASKET/TOTAL", "50000"}, {"BASKET/SALE", "0"}});

    EXPECT_EQ(Ask("BHEADERGET:1"), "OK:1:643:50000:0:");
    // Item reply fields in order: VERSION, PRODUCT_NAME, COMMODITY_CODE, DISPENSER_NUMBER,
    // MEASURE, EXPONENTA, QUANTITY, PRICE, AMOUNT.
    EXPECT_EQ(Ask("BITEMGET:1:0"), "OK:1:Fuel:95:3:L:2:1000:5000:50000:");
    // Every header request asks the caller again.
    EXPECT_EQ(Ask("BHEADERGET:1"), "OK:1:643:50000:0:");
    EXPECT_EQ(Callback().calls, 2);
}

// ---- "BITEMGET:" ---------------------------------------------------------------

TEST_F(BasketTest, ItemRequestSendsTheItemsValuesAsNumbersAndTexts) {
    // The payload is "version:item". Every case must succeed with the exact reply given.
    struct Case {
        const char* name;
        Params params;
        std::string payload;
        std::string reply;
    };
    // DISPENSER_NUMBER, EXPONENTA, QUANTITY, PRICE and AMOUNT are parsed as integers: "2.5" gives
    // 2, "abc" gives 0, " 0150" gives 150 and "" gives 0. PRODUCT_NAME, COMMODITY_CODE and MEASURE
    // are sent byte for byte, so "0095" keeps its zeros. The leading version field is the item's
    // stored VERSION, not the request's.
    const Case cases[] = {
        {"the fuel item", kFuelItem, "1:0", "OK:1:Fuel:95:3:L:2:1000:5000:50000:"},
        // Request versions up to 2 are served alike; fields after the item
        // number are not read.
        {"version 2", kFuelItem, "2:0", "OK:1:Fuel:95:3:L:2:1000:5000:50000:"},
        {"version 0", kFuelItem, "0:0", "OK:1:Fuel:95:3:L:2:1000:5000:50000:"},
        {"negative version", kFuelItem, "-4:0", "OK:1:Fuel:95:3:L:2:1000:5000:50000:"},
        {"empty version", kFuelItem, ":0", "OK:1:Fuel:95:3:L:2:1000:5000:50000:"},
        {"extra fields", kFuelItem, "1:0:7:x", "OK:1:Fuel:95:3:L:2:1000:5000:50000:"},
        // Numbers are read as numbers, texts go out as stored.
        {"fractional quantity", With(kFuelItem, {{"BASKET/ITEM_0/QUANTITY", "2.5"}}), "1:0",
         "OK:1:Fuel:95:3:L:2:2:5000:50000:"},
        {"letters for a price", With(kFuelItem, {{"BASKET/ITEM_0/PRICE", "abc"}}), "1:0",
         "OK:1:Fuel:95:3:L:2:1000:0:50000:"},
        {"leading zero and blanks", With(kFuelItem, {{"BASKET/ITEM_0/AMOUNT", " 0150"}}), "1:0",
         "OK:1:Fuel:95:3:L:2:1000:5000:150:"},
        {"empty values", With(kFuelItem, {{"BASKET/ITEM_0/DISPENSER_NUMBER", ""}, {"BASKET/ITEM_0/MEASURE", ""}}),
         "1:0", "OK:1:Fuel:95:0::2:1000:5000:50000:"},
        {"commodity code as text", With(kFuelItem, {{"BASKET/ITEM_0/COMMODITY_CODE", "0095"}}), "1:0",
         "OK:1:Fuel:0095:3:L:2:1000:5000:50000:"},
        {"negative amount", With(kFuelItem, {{"BASKET/ITEM_0/AMOUNT", "-300"}}), "1:0",
         "OK:1:Fuel:95:3:L:2:1000:5000:-300:"},
        // The basket's numbers are 32-bit; a longer number reads as the limit.
        {"amount beyond 32 bits", With(kFuelItem, {{"BASKET/ITEM_0/AMOUNT", "99999999999"}}), "1:0",
         "OK:1:Fuel:95:3:L:2:1000:5000:2147483647:"},
        {"the second item",
         With(kFuelItem, {{"BASKET/ITEMS", "2"},
                          {"BASKET/ITEM_1/VERSION", "2"},
                          {"BASKET/ITEM_1/PRODUCT_NAME", "Coffee"},
                          {"BASKET/ITEM_1/COMMODITY_CODE", "C1"},
                          {"BASKET/ITEM_1/DISPENSER_NUMBER", "0"},
                          {"BASKET/ITEM_1/MEASURE", "pcs"},
                          {"BASKET/ITEM_1/EXPONENTA", "0"},
                          {"BASKET/ITEM_1/QUANTITY", "1"},
                          {"BASKET/ITEM_1/PRICE", "12000"},
                          {"BASKET/ITEM_1/AMOUNT", "12000"}}),
         "2:1", "OK:2:Coffee:C1:0:pcs:0:1:12000:12000:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetParams(c.params);
        EXPECT_EQ(Ask("BITEMGET:" + c.payload), c.reply);
        const std::string log = LastLog();
        // The command line is logged for every item request, and here with no error after it.
        EXPECT_THAT(log, HasSubstr("Basket of goods item request command"));
        EXPECT_THAT(log, Not(HasSubstr("ERROR:")));
    }
}

// Every case is answered "ER". The log names the first check that failed.
TEST_F(BasketTest, ItemRequestRefusesBadRequestsAndIncompleteItems) {
    struct Case {
        const char* name;
        Params params;
        std::string payload;
        // Compared up to a newline, so the message must match exactly.
        std::string error;  // the text after "ERROR: Request Basket Item: "
    };
    // "Bad item number: [n] [count]" shows the requested item, then the count. A missing or
    // non-numeric count reads as 0, so even item 0 is refused. An item equal to the count is
    // refused, so items run from 0 to count minus one. A negative item passes the count test and
    // fails on its missing VERSION. A bad version is shown as received, " 07" included.
    const Case cases[] = {
        {"one field", kFuelItem, "1", "Invalid command: [1]"},
        {"empty payload", kFuelItem, "", "Invalid command: []"},
        // A final empty field is no field.
        {"empty item number", kFuelItem, "1:", "Invalid command: [1:]"},
        {"version 3", kFuelItem, "3:0", "Basket of goods item version error: [3]"},
        {"version shown as received", kFuelItem, " 07:0", "Basket of goods item version error: [ 07]"},
        {"no item count", Without(kFuelItem, "BASKET/ITEMS"), "1:0", "Bad item number: [0] [0]"},
        {"no item count, item 5", Without(kFuelItem, "BASKET/ITEMS"), "1:5", "Bad item number: [5] [0]"},
        {"item equal to the count", kFuelItem, "1:1", "Bad item number: [1] [1]"},
        {"non-numeric count", With(kFuelItem, {{"BASKET/ITEMS", "many"}}), "1:0", "Bad item number: [0] [0]"},
        {"negative item", kFuelItem, "1:-1", "no BASKET/ITEM_-1/VERSION"},
        {"no version", Without(kFuelItem, "BASKET/ITEM_0/VERSION"), "1:0", "no BASKET/ITEM_0/VERSION"},
        {"no product name", Without(kFuelItem, "BASKET/ITEM_0/PRODUCT_NAME"), "1:0",
         "no BASKET/ITEM_0/PRODUCT_NAME"},
        {"no commodity code", Without(kFuelItem, "BASKET/ITEM_0/COMMODITY_CODE"), "1:0",
         "no BASKET/ITEM_0/COMMODITY_CODE"},
        {"no dispenser", Without(kFuelItem, "BASKET/ITEM_0/DISPENSER_NUMBER"), "1:0",
         "no BASKET/ITEM_0/DISPENSER_NUMBER"},
        {"no measure", Without(kFuelItem, "BASKET/ITEM_0/MEASURE"), "1:0", "no BASKET/ITEM_0/MEASURE"},
        {"no exponent", Without(kFuelItem, "BASKET/ITEM_0/EXPONENTA"), "1:0", "no BASKET/ITEM_0/EXPONENTA"},
        {"no quantity", Without(kFuelItem, "BASKET/ITEM_0/QUANTITY"), "1:0", "no BASKET/ITEM_0/QUANTITY"},
        {"no price", Without(kFuelItem, "BASKET/ITEM_0/PRICE"), "1:0", "no BASKET/ITEM_0/PRICE"},
        {"no amount", Without(kFuelItem, "BASKET/ITEM_0/AMOUNT"), "1:0", "no BASKET/ITEM_0/AMOUNT"},
        // The first missing value in the order of the reply is named.
        {"several missing", Without(Without(kFuelItem, "BASKET/ITEM_0/AMOUNT"), "BASKET/ITEM_0/MEASURE"), "1:0",
         "no BASKET/ITEM_0/MEASURE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetParams(c.params);
        // Every refusal gets the same two-letter reply. Only the log tells the causes apart.
        EXPECT_EQ(Ask("BITEMGET:" + c.payload), "ER");
        EXPECT_THAT(LastLog(), HasSubstr("ERROR: Request Basket Item: " + c.error + "\n"));
    }
}

// ---- "BITEMSET:" ---------------------------------------------------------------

// Two items, item 0 of the layout the terminal may update.
const Params kUpdatable = With(kFuelItem, {{"BASKET/ITEMS", "2"}, {"BASKET/ITEM_0/VERSION", "2"}});

// The payload is "<command version>V<item>" followed by up to three backslash-led fields:
// COMMODITY_CODE, DECLINED_STATUS and LIMITER_AMOUNT_LEFT. RC_DESCRIPTION is then taken from the
// status, as traced by each case.
TEST_F(BasketTest, ItemUpdateStoresTheTerminalsDecision) {
    const std::string funds = ri::Texts::BasketInsufficientFunds;
    struct Case {
        const char* name;
        Params params;
        std::string payload;
        // COMMODITY_CODE, DECLINED_STATUS, LIMITER_AMOUNT_LEFT, RC_DESCRIPTION after the update
        std::string code, status, left, description;
    };
    // Fields are stored as sent, blanks and zeros included. The status is read as a number only to
    // pick the text: " 57" gives the banned-for-card text, and 51 gives insufficient funds.
    // Statuses with no text, such as 0 and 99, leave no description text.
    const Case cases[] = {
        {"all three fields", kUpdatable, "1V0\\92\\51\\0", "92", "51", "0", funds},
        {"commodity code only", kUpdatable, "1V0\\92", "92", "<none>", "<none>", ""},
        {"a final backslash adds no field", kUpdatable, "1V0\\92\\", "92", "<none>", "<none>", ""},
        {"an empty field in between is stored empty", kUpdatable, "1V0\\\\51", "", "51", "<none>", funds},
        {"fields after the fourth are not read", kUpdatable, "1V0\\92\\51\\100\\junk\\more", "92", "51", "100",
         funds},
        {"limit left kept as sent", kUpdatable, "1V0\\95\\61\\ 00012.50", "95", "61", " 00012.50",
         ri::Texts::BasketLimitExceeded},
        {"status without text", kUpdatable, "1V0\\95\\0\\0", "95", "0", "0", ""},
        {"unknown status", kUpdatable, "1V0\\95\\99\\0", "95", "99", "0", ""},
        {"status with blanks", kUpdatable, "1V0\\95\\ 57", "95", " 57", "<none>", ri::Texts::BasketBannedForCard},
        // With no field at all nothing is stored, yet the description is made
        // again from the status stored before.
        {"no field, status stored earlier",
         With(kUpdatable,
              {{"BASKET/ITEM_0/DECLINED_STATUS", "12"}, {"BASKET/ITEM_0/RC_DESCRIPTION", "stale text"}}),
         "1V0", "95", "12", "<none>", ri::Texts::BasketNotInCatalogue},
        {"no field, no status",
         With(kUpdatable, {{"BASKET/ITEM_0/RC_DESCRIPTION", "stale text"}}), "1V0", "95", "<none>", "<none>", ""},
        {"new status replaces the old description",
         With(kUpdatable,
              {{"BASKET/ITEM_0/DECLINED_STATUS", "12"}, {"BASKET/ITEM_0/RC_DESCRIPTION", "stale text"}}),
         "1V0\\95\\0", "95", "0", "<none>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetParams(c.params);
        // An accepted update is answered "OK" alone, with no fields echoed.
        EXPECT_EQ(Ask("BITEMSET:" + c.payload), "OK");
        EXPECT_EQ(Param("BASKET/ITEM_0/COMMODITY_CODE"), c.code);
        EXPECT_EQ(Param("BASKET/ITEM_0/DECLINED_STATUS"), c.status);
        EXPECT_EQ(Param("BASKET/ITEM_0/LIMITER_AMOUNT_LEFT"), c.left);
        EXPECT_EQ(Param("BASKET/ITEM_0/RC_DESCRIPTION"), c.description);
        // Only the listed keys may change. PRICE stands for the caller's other values.
        EXPECT_EQ(Param("BASKET/ITEM_0/PRICE"), "5000");  // the caller's other values stay
        const std::string log = LastLog();
        EXPECT_THAT(log, HasSubstr("Basket of goods item update command"));
        EXPECT_THAT(log, Not(HasSubstr("ERROR:")));
    }
}

// Goes through every status that has a text. Each status alone is enough to make the description.
TEST_F(BasketTest, EveryDeclineStatusWithATextDescribesTheItem) {
    const std::pair<const char*, std::string> statuses[] = {
        {"5", ri::Texts::BasketDeclinedNoLimits},  {"12", ri::Texts::BasketNotInCatalogue},
        {"51", ri::Texts::BasketInsufficientFunds}, {"57", ri::Texts::BasketBannedForCard},
        {"58", ri::Texts::BasketBannedForTerminal}, {"61", ri::Texts::BasketLimitExceeded},
    };
    // Fresh parameters on each round, so a description left from the previous status cannot pass
    // for the current one.
    for (const auto& [status, text] : statuses) {
        SCOPED_TRACE(status);
        SetParams(kUpdatable);
        // Only the code and status fields are sent, with no limit field.
        EXPECT_EQ(Ask(std::string("BITEMSET:1V0\\95\\") + status), "OK");
        EXPECT_EQ(Param("BASKET/ITEM_0/RC_DESCRIPTION"), text);
    }
    // The texts are the Windows-1251 bytes the caller reads.
    EXPECT_EQ(std::string(ri::Texts::BasketInsufficientFunds),
              "\xCD\xE5\xE4\xEE\xF1\xF2\xE0\xF2\xEE\xF7\xED\xEE \xF1\xF0\xE5\xE4\xF1\xF2\xE2 \xED\xE0 "
              "\xF1\xF7\xE5\xF2\xE5");
}

// Every refused update must answer "ER", log its reason and leave every tag exactly as it was.
TEST_F(BasketTest, ItemUpdateRefusedStoresNothing) {
    // Item 2 is one past the count of 2. Giving it a VERSION of 2 lets it pass both the count test
    // and the item version test.
    const Params item2 = With(kUpdatable, {{"BASKET/ITEM_2/VERSION", "2"}});
    struct Case {
        const char* name;
        Params params;
        std::string payload;
        std::string error;  // the text after "ERROR: Update Basket Item: "
    };
    // The payload needs exactly one V, text on both sides of it, and no backslash before it. The
    // command version must be 1, and a missing one reads as 0. An item above the count is refused,
    // but one equal to it goes on to the value checks. The item's stored VERSION must be 2, and
    // "two" reads as 0.
    const Case cases[] = {
        {"empty payload", kUpdatable, "", "Basket item parsing error: []"},
        {"no V", kUpdatable, "1-0\\92\\51", "Command parsing error: [1-0\\92\\51]"},
        {"no V, bare", kUpdatable, "1-0", "Command parsing error: [1-0]"},
        {"two V", kUpdatable, "1V0V1\\92", "Command parsing error: [1V0V1\\92]"},
        {"nothing after V", kUpdatable, "1V\\92", "Command parsing error: [1V\\92]"},
        {"leading backslash", kUpdatable, "\\1V0\\92", "Command parsing error: [\\1V0\\92]"},
        {"command version 2", kUpdatable, "2V0\\92", "Bad command version: [2]"},
        {"command version missing", kUpdatable, "V0\\92", "Bad command version: [0]"},
        {"no item count", Without(kUpdatable, "BASKET/ITEMS"), "1V0\\92", "no BASKET/ITEMS"},
        {"item above the count", kUpdatable, "1V3\\92", "Bad item number: [3]"},
        // An item number equal to the count passes the count test and then
        // needs values of its own.
        {"item equal to the count", kUpdatable, "1V2\\92", "no BASKET/ITEM_2/VERSION"},
        {"no version", Without(kUpdatable, "BASKET/ITEM_0/VERSION"), "1V0\\92", "no BASKET/ITEM_0/VERSION"},
        {"item version 1", kFuelItem, "1V0\\92\\51", "Update basket item version error: [1]"},
        {"item version 3", With(kUpdatable, {{"BASKET/ITEM_0/VERSION", "3"}}), "1V0\\92",
         "Update basket item version error: [3]"},
        {"non-numeric item version", With(kUpdatable, {{"BASKET/ITEM_0/VERSION", "two"}}), "1V0\\92",
         "Update basket item version error: [0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetParams(c.params);
        // Snapshot taken after SetParams, so the comparison covers every key the case gave.
        const Params before = tags_.GetParams();
        EXPECT_EQ(Ask("BITEMSET:" + c.payload), "ER");
        EXPECT_EQ(tags_.GetParams(), before);
        EXPECT_THAT(LastLog(), HasSubstr("ERROR: Update Basket Item: " + c.error + "\n"));
    }
    // The item just past the count is served when the caller gave it values.
    SetParams(item2);
    // Code 93 and status 58 are stored on item 2, and 58 maps to the banned-for-terminal text.
    EXPECT_EQ(Ask("BITEMSET:1V2\\93\\58"), "OK");
    EXPECT_EQ(Param("BASKET/ITEM_2/COMMODITY_CODE"), "93");
    EXPECT_EQ(Param("BASKET/ITEM_2/RC_DESCRIPTION"), std::string(ri::Texts::BasketBannedForTerminal));
}

// Card-number-like digit runs in a payload stay out of the operation log and
// the trace.
TEST_F(BasketTest, PayloadsAreLoggedMasked) {
    // Item 0 is version 2 and the count is 2, so only the payload decides each outcome below.
    SetParams(kUpdatable);
    // Masking keeps the first six and last four digits and replaces the six between:
    // 4111111111111111 becomes 411111******1111.
    EXPECT_EQ(Ask("BITEMSET:4111111111111111\\92"), "ER");
    EXPECT_THAT(LastLog(), HasSubstr("ERROR: Update Basket Item: Command parsing error: [411111******1111\\92]"));
    EXPECT_EQ(Ask("BITEMGET:1:4111111111111111"), "ER");
    // The sixteen-digit item number is read as a 32-bit number and stops at 2147483647. That value
    // is above the count of 2 and is what the log shows, so no digits leak.
    EXPECT_THAT(LastLog(), HasSubstr("ERROR: Request Basket Item: Bad item number: [2147483647] [2]"));
    // Accepted: the digit run is the first field and is stored as the commodity code, yet it must
    // not appear in the log.
    EXPECT_EQ(Ask("BITEMSET:1V0\\4111111111111111"), "OK");

    // Checks the whole log across all three commands, not just the last one.
    EXPECT_THAT(install_.OperationLogs(), Not(HasSubstr("4111111111111111")));
    // The trace keeps the payload with the same masking as the log.
    const std::string trace = Trace();
    EXPECT_THAT(trace, HasSubstr("UpdateBasketItem: 411111******1111\\92"));
    EXPECT_THAT(trace, HasSubstr("RequestBasketItem: 1:411111******1111"));
    EXPECT_THAT(trace, Not(HasSubstr("4111111111111111")));
}

}  // namespace
