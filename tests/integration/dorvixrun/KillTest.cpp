// dorvixrun killed with SIGKILL at random moments while it reverses an open
// authorisation and runs a new one, again and again; after the next start
// every authorisation the terminal approved is either committed by the cash
// register or reversed exactly once, counted at the terminal.
//
// One moment lies beyond any launcher: the terminal has finished the
// operation, and ProcessOw has not yet handed the result back or the
// launcher has not yet recorded it. A kill there loses an approval's record
// or repeats a reversal. The test finds each such kill from the terminal's
// record and the state files and reports how many there were; every other
// kill must leave nothing lost and nothing doubled.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "LauncherFixture.h"

namespace dorvixruntest {
namespace {

using Clock = std::chrono::steady_clock;

// When to kill: a delay after the start of the program (operation 0), or
// after the terminal received the start message of the first reversal (4) or
// of the authorisation (1).
struct Trigger {
    int operation = 0;
    Clock::duration delay{};
};

class Kills : public LauncherTest {
protected:
    struct Outcome {
        bool killed = false;
        bool answeredApproval = false;
        Clock::duration reversal{};   // from the reversal's start message to the authorisation's
        Clock::duration operation{};  // from the authorisation's start message to the end of the program
        std::vector<Connection> seen;
    };

    // One start; the terminal approves everything, with this RRN.
    Outcome Once(const Request& request, const std::string& rrn, std::optional<Trigger> trigger = std::nullopt) {
        // The simulator's thread notes when the first reversal and the
        // first authorisation begin.
        std::array<std::atomic<Clock::rep>, 5> began{};  // by operation; 0: the program
        began[0] = Clock::now().time_since_epoch().count();
        bool awaitingStart = false;
        Terminal(0, rrn, 0, [&began, awaitingStart](const termsim::RecordEntry& entry) mutable {
            using Kind = termsim::RecordEntry::Kind;
            if (entry.kind == Kind::Note && entry.bytes.rfind("connection ", 0) == 0) awaitingStart = true;
            if (entry.kind != Kind::Received || !awaitingStart) return;
            awaitingStart = false;
            const int operation = std::atoi(entry.bytes.c_str());
            if ((operation == 1 || operation == 4) && began[operation] == 0)
                began[operation] = Clock::now().time_since_epoch().count();
        });
        const auto at = [&began](int operation) { return Clock::time_point(Clock::duration(began[operation])); };
        std::filesystem::remove(Work("response.txt"));
        const auto program = Start(request);
        int code = -1;
        while ((code = program->Wait(0)) == -1) {
            if (trigger && began[trigger->operation] != 0 && Clock::now() >= at(trigger->operation) + trigger->delay) {
                program->Signal(SIGKILL);
                code = program->Wait();
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        Outcome outcome;
        if (began[1] != 0) {
            outcome.operation = Clock::now() - at(1);
            if (began[4] != 0) outcome.reversal = at(1) - at(4);
        }
        outcome.killed = code == 128 + SIGKILL;
        EXPECT_TRUE(outcome.killed || code == 0) << code;
        outcome.answeredApproval = !outcome.killed && Response() == ResponseText("0", "Approved by bank");
        outcome.seen = Settled();
        return outcome;
    }

    // The terminal's record once its last line has ended.
    std::vector<Connection> Settled() {
        for (int i = 0; i < 500; ++i) {
            const auto seen = Connections(*sim_);
            if (seen.empty() || seen.back().completed || seen.back().failed) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        sim_->Stop();
        sim_->Wait();
        return Connections(*sim_);
    }

    bool Kept(const std::string& rrn) const {
        for (const char* file : {"prevrrn", "canretr"})
            for (const auto& kept : Rrns(file))
                if (kept == rrn) return true;
        return false;
    }
};

TEST_F(Kills, EveryApprovalCommittedOrReversedOnce) {
    constexpr int kKills = 200;
    std::mt19937 random(20240615);

    std::map<std::string, int> approved, reversed;
    std::set<std::string> committed, lostAfterTheTerminal;
    // A reversal killed in that moment is made again at the next start, and
    // its retry may be killed there once more.
    std::map<std::string, int> repeatedAfterTheTerminal;
    int kills = 0, inReversal = 0, inAuthorisation = 0, beforeTheTerminal = 0;
    const auto account = [&](const Outcome& o, const std::string& rrn) {
        for (const auto& c : o.seen) {
            if (!c.completed) continue;
            if (c.OperType() == 1) ++approved[rrn];
            if (c.OperType() == 4) ++reversed[c.Tag("rrn")];
        }
        if (!o.killed) return;
        ++kills;
        const int operation = o.seen.empty() ? 0 : o.seen.back().OperType();
        if (operation == 4) ++inReversal;
        else if (operation == 1) ++inAuthorisation;
        else ++beforeTheTerminal;
        // Killed after the terminal had finished its last operation: did
        // the launcher record the outcome before it died?
        if (o.seen.empty() || !o.seen.back().completed) return;
        const Connection& last = o.seen.back();
        if (last.OperType() == 1 && !Kept(rrn)) lostAfterTheTerminal.insert(rrn);
        if (last.OperType() == 4 && Kept(last.Tag("rrn"))) ++repeatedAfterTheTerminal[last.Tag("rrn")];
    };

    // How long a whole start, a reversal and an authorisation with all that
    // follows it take here: the kills fall anywhere in them and a little
    // beyond.
    Clock::duration whole{}, reversal{}, operation{};
    for (int receipt = 1; receipt <= 4; ++receipt) {
        const std::string rrn = "CAL" + std::to_string(100000000 + receipt);
        const auto begin = Clock::now();
        const Outcome o = Once(Request("authorize").Receipt(std::to_string(receipt)), rrn);
        account(o, rrn);
        whole = std::max(whole, Clock::now() - begin);
        reversal = std::max(reversal, o.reversal);
        operation = std::max(operation, o.operation);
    }

    int receipt = 100;
    for (; kills < kKills && receipt < 100 + 20 * kKills; ++receipt) {
        char rrn[16];
        std::snprintf(rrn, sizeof rrn, "K%011d", receipt);
        // Some kills anywhere in the start, the others in the reversal of
        // what is open (when something is) or in the new authorisation.
        const bool reversalAhead = Exists("prevrrn") || Exists("canretr");
        Trigger trigger;
        trigger.operation = reversalAhead ? std::array{0, 4, 4, 4, 1}[random() % 5] : std::array{0, 1}[random() % 2];
        const auto span = trigger.operation == 0 ? whole : trigger.operation == 4 ? reversal : operation;
        trigger.delay = std::chrono::duration_cast<Clock::duration>(
            span * std::uniform_real_distribution<double>(0.0, 1.1)(random));
        const Outcome o = Once(Request("authorize").Receipt(std::to_string(receipt)), rrn, trigger);
        account(o, rrn);
        if (o.answeredApproval && random() % 4 == 0) {
            ASSERT_EQ(Run(Request("commit")), 0);
            ASSERT_EQ(Response(), ResponseText("0", "Approved"));
            committed.insert(rrn);
        }
    }
    ASSERT_GE(kills, kKills);

    // The next start: the cash register cancels what is open.
    account(Once(Request("cancel"), "FINAL0000000"), "FINAL0000000");
    EXPECT_FALSE(Exists("prevrrn"));
    EXPECT_FALSE(Exists("canretr"));
    EXPECT_FALSE(Exists("prev"));

    for (const auto& [rrn, count] : approved) {
        SCOPED_TRACE(rrn);
        EXPECT_EQ(count, 1);
        const int times = reversed.count(rrn) ? reversed.at(rrn) : 0;
        if (committed.count(rrn)) EXPECT_EQ(times, 0);
        else if (lostAfterTheTerminal.count(rrn)) EXPECT_EQ(times, 0);
        else EXPECT_EQ(times, 1 + (repeatedAfterTheTerminal.count(rrn) ? repeatedAfterTheTerminal.at(rrn) : 0));
    }
    for (const auto& [rrn, times] : reversed) EXPECT_TRUE(approved.count(rrn)) << "reversed, never approved: " << rrn;

    std::size_t repeats = 0;
    for (const auto& [rrn, count] : repeatedAfterTheTerminal) repeats += std::size_t(count);
    std::printf("dorvixrun kills: %d (%d in a reversal, %d in an authorisation, %d before the terminal) over %d starts; "
                "approvals %zu, committed %zu; killed after the terminal finished and before the launcher recorded: "
                "%zu approvals, %zu reversals\n",
                kills, inReversal, inAuthorisation, beforeTheTerminal, receipt - 100, approved.size(), committed.size(),
                lostAfterTheTerminal.size(), repeats);
}

}  // namespace
}  // namespace dorvixruntest
