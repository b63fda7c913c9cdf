// The gateway over real loopback HTTP against the simulated terminal: the
// dialogs answered through the API, one operation at a time, idempotent
// repeats across a restart, cancelling, dialogs nobody answers, and the
// refusals of bad requests.
#include <fstream>

#include "FileModes.h"
#include "GatewayFixture.h"
#include "gateway/HttpApi.h"

namespace gatewaytest {
namespace {

// The tail of a script that ends in approval: the host result is stored with code 0, the tags
// carry the card number as hex with an authorization code and rrn, and the transaction is ended,
// each step expecting OK. The tests using it expect approved true, rrn "000012345681" and the
// 16-digit number masked to its first six and last four digits.
const std::string kEnd = "send STORERC:0\nexpect OK\nsend-tags SETTAGS:\n  pan hex 4111111111111111\n"
                         "  auth_code text 112233\n  rrn text 000012345681\nend\nexpect OK\nsend ENDTR\nexpect OK\n";

// Each dialog the terminal raises is found with WaitDialog and answered by a POST to its id. The
// script's expect lines fix what the terminal must receive, so an answer passed on wrongly makes
// ExpectRanAsWritten fail rather than the HTTP checks.
TEST_F(GatewayTest, PurchaseWithMenuYesNoAndAmountAnsweredThroughTheApi) {
    Terminal(kStart +
             "send BEGINTR:\nexpect OK\n"
             "send MENU:Account\\eCheque\\eSavings\\eCredit\nexpect 1\n"
             "send YESNO:Confirm the amount?\nexpect 1\n"
             "send AMOUNTENTRY:Tip amount\\e0\nexpect 0\\e150\n"
             "send PRINT:SHOP 1\\nPURCHASE\\nAPPROVED\nexpect OK\n" + kEnd);
    StartGateway();
    const std::string id = StartOperation("purchase-1");

    const Json menu = WaitDialog(id, "menu");
    EXPECT_EQ(menu["title"], "Account");
    EXPECT_EQ(menu["items"], Json({"Cheque", "Savings", "Credit"}));
    // While a dialog waits for its answer the operation reports awaiting_operator.
    EXPECT_EQ(Read(id)["state"], "awaiting_operator");
    // An answer with a key given twice is refused like a start.
    const Reply twice = Call("POST", "/v1/operations/" + id + "/dialogs/" + menu["id"].get<std::string>(),
                             R"({"choice":0,"choice":1})");
    // The duplicated key is refused with 400 and the field named, and the valid answer that
    // follows still gets 200, so the refused request did not use up the dialog.
    EXPECT_EQ(twice.status, 400);
    EXPECT_EQ(twice.body["error"]["field"], "choice");
    EXPECT_EQ(Call("POST", "/v1/operations/" + id + "/dialogs/" + menu["id"].get<std::string>(), R"({"choice":1})").status, 200);
    const Json yesno = WaitDialog(id, "yesno");
    EXPECT_EQ(yesno["text"], "Confirm the amount?");
    EXPECT_EQ(Call("POST", "/v1/operations/" + id + "/dialogs/" + yesno["id"].get<std::string>(), R"({"answer":true})").status, 200);
    const Json entry = WaitDialog(id, "entry");
    EXPECT_EQ(entry["prompt"], "Tip amount");
    EXPECT_EQ(Call("POST", "/v1/operations/" + id + "/dialogs/" + entry["id"].get<std::string>(), R"({"text":"150"})").status, 200);

    // WaitDone waits for the operation to settle; the result's card is masked even though kEnd
    // sent the number in clear as hex.
    const Json done = WaitDone(id);
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["result"]["approved"], true);
    EXPECT_EQ(done["result"]["rrn"], "000012345681");
    EXPECT_EQ(done["result"]["card"], "411111******1111");
    // The PRINT text's \n escapes arrive in the receipt as real line breaks.
    EXPECT_EQ(done["receipt"], "SHOP 1\nPURCHASE\nAPPROVED");
    sim_.ExpectRanAsWritten();

    // The stream holds the whole operation, and resumes after a given event.
    const auto events = Events(id);
    std::vector<std::string> types;
    // Only the types are collected so that kinds of event can be counted; three dialogs give three
    // "dialog" events and the one PRINT gives one "receipt".
    for (const auto& e : events) types.push_back(e.type);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().type, "done");
    EXPECT_EQ(std::count(types.begin(), types.end(), "dialog"), 3);
    EXPECT_EQ(std::count(types.begin(), types.end(), "receipt"), 1);
    // Resuming after a given event returns only what follows it. With N events, asking after index
    // N-3 must give exactly indices N-2 and N-1. The three dialog events plus done guarantee N is
    // at least 4, so the index is valid.
    const auto rest = Events(id, events[events.size() - 3].id);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest.front().id, events[events.size() - 2].id);

    // No card number in clear anywhere the gateway wrote.
    std::ifstream journal(install_.Root() / "journal.sqlite", std::ios::binary);
    // The journal file is read as raw bytes, so a clear number anywhere in the database, not only
    // in fields the API shows, would be found.
    const std::string bytes((std::istreambuf_iterator<char>(journal)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("4111111111111111"), std::string::npos);
    // The gateway's error output is checked as well as the journal.
    EXPECT_EQ(gateway_->Err().find("4111111111111111"), std::string::npos);
}

// A card number the terminal sends packed (two digits a byte, F filler, D
// for hidden digits or before the rest of a track) is shown as its digits,
// the first six and last four kept, in every answer and file; nowhere in
// clear, nor as the hexadecimal text of its bytes.
TEST_F(GatewayTest, CardNumbersSentPackedAreShownAsMaskedDigitsEverywhere) {
    // One way for the card number to reach the gateway, its packed hex form, and the masked text
    // every answer and file must show.
    struct Case {
        const char* command;  // SEND_CARD: keeps the bytes, SETTAGS: has the engine unpack them
        const char* packed;
        const char* shown;
    };
    // Example: "4111111111111111111F" is 19 digits plus the F filler, so six kept, nine starred
    // and four kept gives "411111*********1111". After a D the rest of the track is dropped, which
    // leaves 16 digits.
    const Case cases[] = {
        {"SEND_CARD:", "4111111111111111", "411111******1111"},
        {"SEND_CARD:", "4111111111111111111F", "411111*********1111"},
        {"SEND_CARD:", "411111DDDDDD1111", "411111******1111"},
        {"SEND_CARD:", "4111111111111111D2512F", "411111******1111"},
        {"SETTAGS:", "4111111111111111D2512F", "411111******1111"},
    };
    // The gateway is started once, and each case installs its own script before starting its
    // operation.
    Terminal("silent 1ms\n");
    StartGateway();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.packed);
        Terminal(kStart + "send BEGINTR:\nexpect OK\nsend-tags " + c.command + "\n  pan hex " + c.packed +
                 "\nend\nexpect OK\nsend PRINT:CARD 4111111111111111\\nAPPROVED\nexpect OK\n" +
                 testsupport::kStoreZeroAndEnd);
        // A new key for each case makes each one a new operation rather than an idempotent repeat
        // of the first.
        const std::string id = StartOperation("card-" + std::to_string(n++));
        const Json done = WaitDone(id);
        EXPECT_EQ(done["result"]["card"], c.shown) << done.dump();
        EXPECT_EQ(done["result"]["tags"]["pan"], c.shown);
        EXPECT_EQ(Events(id).back().data["result"]["card"], c.shown);
        // Both the single operation and the list of operations are searched.
        const std::string answers = done.dump() + Call("GET", "/v1/operations").body.dump();
        // The 14-digit run catches a form that is only partly masked.
        for (const std::string clear : {"4111111111111111", "41111111111111", "343131"})
            EXPECT_EQ(answers.find(clear), std::string::npos) << clear << " in " << answers;
        EXPECT_NE(done["receipt"].get<std::string>().find("APPROVED"), std::string::npos);
        sim_.ExpectRanAsWritten();
    }
    // The files are read once the gateway has stopped. The -wal file is included because recent
    // SQLite writes may still sit there rather than in the main database.
    StopGateway();
    std::string files;
    for (const char* name : {"journal.sqlite", "journal.sqlite-wal"}) files += testsupport::TempDir::read(install_.Root() / name);
    for (const std::string clear : {"4111111111111111", "41111111111111", "343131"})
        EXPECT_EQ(files.find(clear), std::string::npos) << clear;
    // The masked form being present shows that the files were read and do hold the card.
    EXPECT_NE(files.find("411111******1111"), std::string::npos);
}

// The first operation is held open on its menu, so a second start arrives while it runs.
TEST_F(GatewayTest, SecondOperationWhileOneRunsIsBusyWithTheRunningId) {
    Terminal(kStart + "send BEGINTR:\nexpect OK\nsend MENU:Account\\eCheque\nexpect 0\n" + kEnd);
    StartGateway();
    const std::string id = StartOperation("first");
    const Json menu = WaitDialog(id, "menu");

    // The second start uses a different key, so it is a new operation and not a repeat.
    const Reply busy = Call("POST", "/v1/operations", R"({"operation":1,"amount":5,"currency":"643"})", "second");
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(busy.body["error"]["code"], "busy");
    // The refusal names the running operation's id, so the caller can follow that operation
    // instead.
    EXPECT_EQ(busy.body["error"]["running"], id);

    // Answering the menu lets the first operation finish, so the script is run out in full.
    Call("POST", "/v1/operations/" + id + "/dialogs/" + menu["id"].get<std::string>(), R"({"choice":0})");
    EXPECT_EQ(WaitDone(id)["state"], "done");
    sim_.ExpectRanAsWritten();
}

// The first run is settled and then the gateway is stopped, so the repeat is answered from the
// journal and not from memory.
TEST_F(GatewayTest, RepeatWithTheSameKeyAfterARestartReturnsTheFirstResult) {
    Terminal(kStart + "send BEGINTR:\nexpect OK\n" + kEnd);
    StartGateway();
    const std::string id = StartOperation("pay-once");
    const Json first = WaitDone(id);
    ASSERT_EQ(first["result"]["approved"], true);
    StopGateway();

    StartGateway();
    // The same key with a matching body gets 200, not a new start, along with the stored id and
    // result.
    const Reply repeat = Call("POST", "/v1/operations", R"({"operation":1,"amount":1000,"currency":"643"})", "pay-once");
    EXPECT_EQ(repeat.status, 200);
    EXPECT_EQ(repeat.body["id"], id);
    EXPECT_EQ(repeat.body["result"], first["result"]);
    // The same key for another request is refused, not run.
    EXPECT_EQ(Call("POST", "/v1/operations", R"({"operation":1,"amount":2000,"currency":"643"})", "pay-once").status, 422);
    const auto events = Events(id);
    // After the restart, the stored operation's stream holds only its outcome, as a single done
    // event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "done");
    sim_.ExpectRanAsWritten();
    // The terminal saw one start in all: neither request after the restart reached it.
    EXPECT_EQ(StartsSeen(), 1);
}

TEST_F(GatewayTest, CancelStopsTheOperationThroughTheTerminal) {
    // The script expects the open menu to be answered -1, the next message to be answered CANCEL,
    // and the host result to be stored with code 16.
    Terminal(kStart + "send BEGINTR:\nexpect OK\nsend MENU:Account\\eCheque\nexpect -1\nsend PING:\nexpect CANCEL\n"
                      "send STORERC:16\nexpect OK\nsend ENDTR\nexpect OK\n");
    StartGateway();
    const std::string id = StartOperation("to-cancel");
    WaitDialog(id, "menu");
    // 202: the cancel is accepted and then carried out through the terminal, so the test waits for
    // the outcome separately.
    EXPECT_EQ(Call("POST", "/v1/operations/" + id + "/cancel").status, 202);
    const Json done = WaitDone(id);
    EXPECT_EQ(done["result"]["approved"], false);
    // Once the operation is settled, a further cancel is refused with 409.
    EXPECT_EQ(Call("POST", "/v1/operations/" + id + "/cancel").status, 409);
    sim_.ExpectRanAsWritten();
}

TEST_F(GatewayTest, DialogLeftUnansweredEndsAtItsLimitWithTheAbsentOperatorsAnswer) {
    // Nobody answers either dialog. The script requires the menu to close with -1 and the yes/no
    // with 0, the answers the gateway gives when a dialog's limit passes.
    Terminal(kStart + "send BEGINTR:\nexpect OK\nsend MENU:Account\\eCheque\nexpect -1\n"
                      "send YESNO:Sure?\nexpect 0\n" + kEnd, 700);
    StartGateway();
    const std::string id = StartOperation("nobody-there");
    const Json done = WaitDone(id);
    EXPECT_EQ(done["state"], "done");
    sim_.ExpectRanAsWritten();
    const auto events = Events(id);
    int closedUnanswered = 0;
    for (const auto& e : events)
        if (e.type == "dialog_closed" && e.data["answered"] == false) ++closedUnanswered;
    // Both dialogs must close unanswered: the menu and the yes/no.
    EXPECT_EQ(closedUnanswered, 2);
    // The metrics are fetched with a client that sends no bearer token.
    httplib::Client plain("127.0.0.1", port_);
    const auto metrics = plain.Get("/metrics");
    ASSERT_TRUE(metrics);
    // The counters must match this run: two dialogs timed out, and one operation was approved
    // through kEnd.
    EXPECT_NE(metrics->body.find("orvan_dialogs_total{outcome=\"timed_out\"} 2"), std::string::npos) << metrics->body;
    EXPECT_NE(metrics->body.find("orvan_operations_total{result=\"approved\"} 1"), std::string::npos);
}

TEST_F(GatewayTest, IdleTerminalIsCheckedAndItsStatusShown) {
    // The terminal's check: the message of type 9, code 6, answered like an operation's end.
    Terminal("expect 9\\e6\\e\\e\\e\\e\n" + testsupport::kStoreZeroAndEnd);
    // A status interval of 1 has the idle check run soon after start. The loop polls for up to
    // 20000 ms until the status gains a reachable field.
    StartGateway("status_interval = 1\n");
    Json status;
    EXPECT_TRUE(WaitUntil([&] {
        status = Call("GET", "/v1/terminal").body;
        return status.contains("reachable");
    }, 20000)) << status.dump();
    httplib::Client plain("127.0.0.1", port_);
    EXPECT_NE(plain.Get("/metrics")->body.find("orvan_terminal_up 1"), std::string::npos);
    EXPECT_EQ(status["reachable"], true);
    // status_code 0 follows from the STORERC:0 in the script's answer.
    EXPECT_EQ(status["status_code"], 0);
    EXPECT_EQ(status["monitor"], "link");
    EXPECT_EQ(status["busy"], false);
    EXPECT_EQ(status["last_operation_open"], false);
    sim_.ExpectRanAsWritten();
}

TEST_F(GatewayTest, BadRequestsAreRefusedWithTheFieldAndWhy) {
    // Written before the gateway starts, so the gateway reads it when it starts.
    install_.Ini("zudorur.ini", "OPERATION_INI_FILE=ops.ini\n");
    // A body limit of 1024 bytes makes the 4096-byte pad case fail with 413 before any field
    // checks.
    StartGateway("max_body = 1024\n");
    struct Case {
        const char* what;
        std::string token;  // "" for none
        std::string key;
        std::string body;
        int status;
        const char* field;  // expected error field; "" for null
    };
    const std::string good = R"({"operation":1,"amount":100,"currency":"643"})";
    // Each case has its own key, so none is taken as a repeat of another. The wrapping cases are
    // chosen so that a cut would land on a valid value: 4294967939 is 2^32 + 643, so cut to 32
    // bits it becomes 643. Likewise 4294967297 (2^32 + 1) and 18446744073709551617 (2^64 + 1)
    // would both become operation 1.
    const Case cases[] = {
        {"no token", "", "k1", good, 401, "Authorization"},
        {"wrong token", "wrong-token-0123456789", "k1", good, 401, "Authorization"},
        {"no key", kToken, "", good, 400, "Idempotency-Key"},
        {"malformed JSON", kToken, "k2", R"({"operation":1,)", 400, ""},
        {"not an object", kToken, "k3", "[1]", 400, ""},
        {"operation as text", kToken, "k4", R"({"operation":"1"})", 400, "operation"},
        {"unknown operation", kToken, "k5", R"({"operation":77})", 400, "operation"},
        {"negative amount", kToken, "k6", R"({"operation":1,"amount":-5})", 400, "amount"},
        {"fractional amount", kToken, "k7", R"({"operation":1,"amount":10.5})", 400, "amount"},
        {"amount as text", kToken, "k8", R"({"operation":1,"amount":"100"})", 400, "amount"},
        {"bad currency", kToken, "k9", R"({"operation":1,"currency":"RUB"})", 400, "currency"},
        {"unknown field", kToken, "k10", R"({"operation":1,"colour":"red"})", 400, "colour"},
        {"card data as a tag", kToken, "k11", R"({"operation":1,"tags":{"track2_data":"x"}})", 400, "tags.track2_data"},
        {"too large", kToken, "k12", R"({"operation":1,"pad":")" + std::string(4096, 'x') + "\"}", 413, ""},
        // Numbers are read whole, never cut down to a type that would wrap.
        {"currency past 32 bits", kToken, "k13", R"({"operation":1,"currency":4294967939})", 400, "currency"},
        {"currency 0", kToken, "k14", R"({"operation":1,"currency":0})", 400, "currency"},
        {"currency 1000", kToken, "k15", R"({"operation":1,"currency":1000})", 400, "currency"},
        {"currency \"000\"", kToken, "k16", R"({"operation":1,"currency":"000"})", 400, "currency"},
        {"operation past 32 bits", kToken, "k17", R"({"operation":4294967297})", 400, "operation"},
        {"operation past 64 bits", kToken, "k18", R"({"operation":18446744073709551617})", 400, "operation"},
        {"operation 0", kToken, "k19", R"({"operation":0})", 400, "operation"},
        {"amount of 13 digits", kToken, "k20", R"({"operation":1,"amount":1000000000000})", 400, "amount"},
        // A key given twice would let one value pass the checks and another run.
        {"operation twice", kToken, "k21", R"({"operation":1,"operation":2})", 400, "operation"},
        {"amount twice", kToken, "k22", R"({"operation":1,"amount":1,"amount":100000})", 400, "amount"},
        {"a tag twice", kToken, "k23", R"({"operation":1,"tags":{"receipt_number":"1","receipt_number":"2"}})", 400,
         "tags.receipt_number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Client client("127.0.0.1", port_);
        httplib::Headers headers;
        // An empty token or key leaves that header out entirely, so the "no token" and "no key"
        // cases send no header rather than an empty one.
        if (!c.token.empty()) headers.emplace("Authorization", "Bearer " + c.token);
        if (!c.key.empty()) headers.emplace("Idempotency-Key", c.key);
        const auto result = client.Post("/v1/operations", headers, c.body, "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        // Parsing with exceptions off turns a non-JSON reply into a discarded value, so the
        // contains check fails with the body shown instead of throwing.
        const Json body = Json::parse(result->body, nullptr, false);
        ASSERT_TRUE(body.contains("error")) << result->body;
        // An empty field string means the case does not check which field is named.
        if (*c.field) {
            EXPECT_EQ(body["error"]["field"], c.field) << result->body;
        }
        // Every refusal, with or without a field, must carry a message.
        EXPECT_FALSE(body["error"]["message"].get<std::string>().empty());
    }
    // Nothing was started by any of them.
    EXPECT_TRUE(Call("GET", "/v1/operations").body["operations"].empty());
}

// The journal is the gateway's alone: its folder and files are kept from
// other users whatever the umask it was started under, a second gateway on
// it is refused, and so is a second gateway on its port.
TEST_F(GatewayTest, TheJournalAndThePortBelongToOneGateway) {
    // Under umask 022 new folders would default to 0755 and files to 0644, so the expected 0750
    // and 0640 can only come from the gateway setting the modes itself.
    const testsupport::ScopedUmask umask(022);
    Terminal(kStart + "send BEGINTR:\nexpect OK\n" + testsupport::kStoreZeroAndEnd);
    const std::string folder = install_.Root() / "state/gateway";
    const std::string journal = folder + "/journal.sqlite";
    StartGateway("journal = " + journal + "\n");
    // One operation is run so that the journal and its -wal and -shm files exist before their
    // modes are checked.
    EXPECT_EQ(WaitDone(StartOperation("one"))["state"], "done");
    // While it runs SQLite keeps its -wal and -shm files beside the database.
    EXPECT_EQ(testsupport::ModeOf(install_.Root() / "state"), 0750);
    EXPECT_EQ(testsupport::ModeOf(folder), 0750);
    // The .lock file is checked along with the database files.
    for (const char* suffix : {"", "-wal", "-shm", ".lock"})
        EXPECT_EQ(testsupport::ModeOf(journal + suffix), 0640) << suffix;

    struct Case {
        const char* what;
        std::string extra;
        const char* error;
    };
    // Each case differs from a good second gateway only in its extra line, so the refusal can be
    // put down to that line.
    const Case cases[] = {
        {"the same journal", "journal = " + journal + "\n", "in use by another gateway"},
        {"the same port", "listen = 127.0.0.1:" + std::to_string(port_) + "\n", "cannot listen"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The base config points at a journal of its own, so only the extra line makes the second
        // gateway clash with the first.
        const std::string file = install_.Root().write("second" + std::to_string(n++) + ".conf",
                                                       Config("journal = " + install_.Root() / "second.sqlite\n" + c.extra));
        testsupport::Program second({GATEWAY_EXE, "--config", file});
        // The refused gateway exits with 1, gives its reason on stderr and prints nothing on
        // stdout.
        EXPECT_EQ(second.Wait(20000), 1);
        EXPECT_NE(second.Err().find(c.error), std::string::npos) << second.Err();
        EXPECT_EQ(second.Out(), "");
    }
    // The first one still serves.
    EXPECT_EQ(Call("GET", "/v1/terminal").status, 200);
    sim_.ExpectRanAsWritten();
}

TEST_F(GatewayTest, NonLoopbackListenAddressIsRefusedUnlessAllowed) {
    const std::string file = install_.Root().write("remote.conf", Config("listen = 192.0.2.10:8780\n"));
    testsupport::Program gateway({GATEWAY_EXE, "--config", file});
    // A listen address that is not loopback makes the gateway exit with 1 and name the reason.
    EXPECT_EQ(gateway.Wait(20000), 1);
    EXPECT_NE(gateway.Err().find("not loopback"), std::string::npos) << gateway.Err();
}

TEST_F(GatewayTest, ServesOnAUnixSocket) {
    const std::string socket = install_.Root() / "gateway.sock";
    const std::string file = install_.Root().write("unix.conf", Config("listen = unix:" + socket + "\n"));
    testsupport::Program gateway({GATEWAY_EXE, "--config", file});
    // The first stdout line reports the socket path, and it appears only once the gateway is
    // listening, so requests are sent after it.
    ASSERT_EQ(gateway.Line(20000), "listening on unix:" + socket) << gateway.Err();
    httplib::Client client(socket);
    // With AF_UNIX, httplib takes the host given to the client as the socket path.
    client.set_address_family(AF_UNIX);
    client.set_bearer_token_auth(kToken.c_str());
    const auto status = client.Get("/v1/terminal");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    // Bearer auth still applies on the socket, and the status is read as JSON.
    EXPECT_EQ(Json::parse(status->body)["busy"], false);
}

// The set comparison fails both on a route that is not described and on a description that has no
// route.
TEST(GatewayOpenApi, DescribesExactlyTheRoutesTheServerHas) {
    std::ifstream in(GATEWAY_OPENAPI);
    ASSERT_TRUE(in) << GATEWAY_OPENAPI;
    const Json description = Json::parse(in);
    std::set<std::string> described;
    for (const auto& [path, item] : description["paths"].items())
        for (const auto& [method, operation] : item.items()) {
            std::string upper = method;
            // The spec's method keys are lower case; they are upper-cased to match the "METHOD
            // /path" form of Routes(). The cast to unsigned char keeps toupper defined for any
            // byte.
            for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
            described.insert(upper + " " + path);
        }
    const auto& routes = gateway::HttpApi::Routes();
    EXPECT_EQ(described, std::set<std::string>(routes.begin(), routes.end()));
}

}  // namespace
}  // namespace gatewaytest
