// The gateway killed with SIGKILL at random moments of many operations, a
// till retrying each operation with its key until it hears the outcome.
// Afterwards the terminal's own record must agree with what the till heard:
// no operation began twice on the terminal, every payment the terminal took
// and did not reverse was reported approved, nothing reported approved was
// left reversed or untaken, and the journal holds every operation once,
// settled.
#include <random>
#include <thread>

#include "GatewayFixture.h"
#include "gateway/Journal.h"

namespace gatewaytest {
namespace {

// Each step takes a little time, so that kills land in every phase.
const std::string kSlowPurchase = kStart +
    "wait 5ms\nsend BEGINTR:\nexpect OK\nwait 15ms\nsend STATUS:Reading card\nexpect OK\nwait 15ms\n"
    "send STORERC:0\nexpect OK\nwait 10ms\nsend-tags SETTAGS:\n  rrn text 000000000001\nend\nexpect OK\n"
    "wait 10ms\nsend ENDTR\nexpect OK\n";

// What the terminal did, read from the simulators' records: each run's start
// message, whether it began (the terminal sent "BEGINTR:") and whether the
// host took it ("STORERC:0" answered, the moment the money moves). The
// cancellation reverses the terminal's last operation.
struct Ledger {
    struct Purchase {
        int began = 0;     // runs of this amount that began on the terminal
        bool taken = false;
        bool reversed = false;
    };
    std::map<std::string, Purchase> purchases;  // by the start message's amount field
    std::string lastBegun;                      // the terminal's last operation (a purchase's amount)

    void Read(const std::vector<termsim::RecordEntry>& entries) {
        using Kind = termsim::RecordEntry::Kind;
        std::string run;  // amount of the purchase of this run; "cancel" for a cancellation
        std::string asked;
        for (const auto& entry : entries) {
            if (entry.bytes == "NAK") continue;
            if (entry.kind == Kind::Note) {
                run.clear();
                asked.clear();
            } else if (entry.kind == Kind::Received && std::count(entry.bytes.begin(), entry.bytes.end(), '\x1b') >= 4) {
                const auto fields = Split(entry.bytes);
                run = fields.size() > 3 && !fields[3].empty() ? fields[3] : "cancel";
            } else if (entry.kind == Kind::Sent) {
                asked = entry.bytes;
                // From here on this is the terminal's last operation, whether
                // or not the cash register heard of it.
                if (asked == "BEGINTR:" && run != "cancel" && !run.empty()) {
                    ++purchases[run].began;
                    lastBegun = run;
                }
            } else if (entry.kind == Kind::Received && entry.bytes == "OK" && !run.empty()) {
                if (asked == "STORERC:0" && run != "cancel") {
                    purchases[run].taken = true;
                } else if (asked == "STORERC:0" && !lastBegun.empty()) {
                    purchases[lastBegun].reversed = true;  // the cancellation of the last operation
                }
                asked.clear();
            }
        }
    }
    static std::vector<std::string> Split(const std::string& text) {
        std::vector<std::string> fields(1);
        for (char c : text) {
            if (c == '\x1b') fields.emplace_back();
            else fields.back() += c;
        }
        return fields;
    }
};

// An amount in minor units as the start message carries it: "100.05".
std::string AmountText(int amount) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", amount / 100, amount % 100);
    return text;
}

class GatewayKillTest : public GatewayTest {
protected:
    // A fresh terminal (a killed gateway breaks the simulator's run) and gateway.
    void Restart() {
        if (sim_.operator->()) {
            sim_->Stop();
            const auto entries = sim_->record().Entries();
            records_.insert(records_.end(), entries.begin(), entries.end());
            records_.push_back({0, termsim::RecordEntry::Kind::Note, "restart"});
        }
        // As systemd does, the next run starts once the killed one has ended
        // (until then it holds the journal's lock).
        if (gateway_) gateway_->Wait(20000);
        Terminal(kSlowPurchase, 5000, 0);
        StartGateway("recent = 1000\n");
    }
    Reply Try(const std::string& method, const std::string& path, const std::string& body = "",
              const std::string& key = "") {
        for (;;) {
            Reply reply = Call(method, path, body, key);
            if (reply.status != 0) return reply;
            Restart();  // the gateway is gone: as systemd would, start it again
        }
    }

    std::vector<termsim::RecordEntry> records_;
};

TEST_F(GatewayKillTest, KilledAtRandomMomentsNoPaymentRunsTwiceAndEveryOutcomeIsTrue) {
    const unsigned seed = std::getenv("ORVAN_KILL_SEED") ? unsigned(std::atoi(std::getenv("ORVAN_KILL_SEED"))) : 20261213u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    constexpr int kOperations = 200;
    Terminal(kSlowPurchase, 5000, 0);
    StartGateway("recent = 1000\n");

    std::map<std::string, Json> heard;  // amount field -> the outcome the till heard
    int kills = 0;
    for (int i = 0; i < kOperations; ++i) {
        const int amount = 10000 + i;
        const std::string key = "till-" + std::to_string(i);
        const std::string body = R"({"operation":1,"currency":"643","amount":)" + std::to_string(amount) + "}";
        // Half of the operations see the gateway killed somewhere in their first 150 ms.
        std::thread killer;
        if (random() % 2 == 0) {
            const int delayMs = int(random() % 150);
            const pid_t pid = gateway_->Pid();
            ++kills;
            killer = std::thread([pid, delayMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                kill(pid, SIGKILL);
            });
        }
        Json outcome;
        for (int attempt = 0; attempt < 100 && outcome.is_null(); ++attempt) {
            const Reply started = Try("POST", "/v1/operations", body, key);
            ASSERT_TRUE(started.status == 200 || started.status == 201) << started.body.dump();
            const std::string id = started.body["id"];
            WaitUntil([&] {
                const Reply view = Call("GET", "/v1/operations/" + id);
                const std::string state = view.body.is_object() ? view.body.value("state", "") : "";
                if (state == "done" || state == "failed" || state == "unknown") outcome = view.body;
                return view.status == 0 || !outcome.is_null();
            }, 20000);
            if (killer.joinable()) killer.join();
        }
        ASSERT_FALSE(outcome.is_null()) << key;
        heard[AmountText(amount)] = outcome;
    }
    Try("GET", "/v1/operations");  // a kill may have come after the last outcome
    StopGateway();
    sim_->Stop();
    const auto entries = sim_->record().Entries();
    records_.insert(records_.end(), entries.begin(), entries.end());

    Ledger ledger;
    ledger.Read(records_);
    int approved = 0, reversed = 0, declined = 0;
    for (const auto& [amount, outcome] : heard) {
        const auto& on = ledger.purchases[amount];
        SCOPED_TRACE(amount + ": began " + std::to_string(on.began) + (on.taken ? ", taken" : "") +
                     (on.reversed ? ", reversed" : "") + "; heard " + outcome.dump());
        EXPECT_LE(on.began, 1) << "began twice on the terminal";
        const bool charged = on.taken && !on.reversed;
        const bool reportedApproved = outcome["state"] == "done" && outcome["result"]["approved"] == true;
        EXPECT_EQ(charged, reportedApproved);
        EXPECT_NE(outcome["state"], "unknown");
        approved += reportedApproved;
        declined += outcome["state"] == "done" && !reportedApproved;
        reversed += on.taken && on.reversed;
    }
    std::printf("%d operations, %d kills: %d approved, %d taken and reversed\n", kOperations, kills, approved, reversed);
    EXPECT_GT(approved, 0);
    // The terminal took part in every operation: none ended without it.
    EXPECT_EQ(declined, 0);

    gateway::Journal journal(install_.Root() / "journal.sqlite");
    EXPECT_EQ(journal.Recent(1000).size(), std::size_t(kOperations));
    EXPECT_TRUE(journal.InState(gateway::state::Running).empty());
    EXPECT_TRUE(journal.InState(gateway::state::Unknown).empty());
}

}  // namespace
}  // namespace gatewaytest
