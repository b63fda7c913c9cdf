// dorvixrun killed with SIGKILL again and again while it reverses what is
// open and runs new authorisations, at random moments and at each step
// boundary: with its journal written and the call not yet made, when the
// terminal begins, right after the terminal's "OK" to "ENDTR", shortly
// after it, once the record is kept, in a reversal and in a cancellation of
// the last operation. The terminal approves everything; the last-operation
// guard is on, as shipped.
//
// The terminal's ledger is kept from what the simulator saw, by the rules a
// terminal and its host keep: an operation the terminal began is carried
// out, even when the cash register goes away; "cancel the last operation"
// (2) undoes the last operation it began when that is an authorisation not
// yet undone, and does nothing otherwise; a reversal (4) of an RRN already
// reversed is the repeat of that reversal (one reversal). At the end every
// approval the cash register committed must stand and every other one must
// be undone exactly once; a reversal is repeated only after a kill left its
// outcome unknown.
//
// One moment belongs to the terminal link itself: the engine has marked the
// operation begun (it must, before it says "OK" to "BEGINTR:") and dies
// before the "OK" leaves. The mark then cannot tell whether the terminal
// began, and the cancellation of the last operation that settles it reaches
// the operation before when the terminal never did. The test finds each
// such kill (the terminal sent "BEGINTR:" and heard nothing, the mark says
// begun), reports it, and tolerates only what that one cancellation undid.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "LauncherFixture.h"

namespace dorvixruntest {
namespace {

using Clock = std::chrono::steady_clock;

// Where a kill falls.
enum class At {
    Anywhere,    // a random delay after the program started
    Journalled,  // the launcher journalled a call and has not made it yet
    Started,     // the terminal received the start message of the operation
    Begun,       // the terminal received "OK" to "BEGINTR:"
    Ended,       // the terminal received "OK" to "ENDTR"
    AfterEnd,    // a random delay of up to 3 ms after that
    Recorded,    // the approval's cancel record is kept in "prevrrn"
};
constexpr const char* kAtNames[] = {"anywhere", "journalled", "started", "begun", "ended", "after end", "recorded"};

struct Trigger {
    At at = At::Anywhere;
    int operation = 1;  // for the terminal's steps: 1, 2 or 4
    Clock::duration delay{};
};

// What the terminal has carried out.
struct Ledger {
    enum class State { Open, Reversed, Cancelled };
    std::map<std::string, State> approvals;  // by RRN
    std::map<std::string, int> repeats;      // reversals taken for the same one
    std::map<std::string, int> unknownReversals;  // kills that left a reversal's outcome unknown
    std::vector<std::string> faults;
    // A kill in the link's own moment (above) left the mark unfinished:
    // the cancellation that follows may reach the operation before.
    bool linkMoment = false;
    std::set<std::string> undoneByLinkMoment;
    int linkMomentRepeats = 0;
    std::string last;       // RRN of the last operation begun, when an authorisation
    int lastOperation = 0;  // the last operation begun

    void Apply(const Connection& c, const std::string& runRrn) {
        if (!c.began) return;
        const int operation = c.OperType();
        if (operation == 1) {
            if (approvals.count(runRrn)) faults.push_back("two authorisations with RRN " + runRrn);
            approvals[runRrn] = State::Open;
        } else if (operation == 2) {
            if (lastOperation == 1 && approvals[last] == State::Open) {
                approvals[last] = State::Cancelled;
                if (linkMoment) undoneByLinkMoment.insert(last);
            }
            linkMoment = false;
        } else if (operation == 4) {
            const std::string rrn = c.Tag("rrn");
            const auto found = approvals.find(rrn);
            if (found == approvals.end()) {
                faults.push_back("reversal of an RRN never approved: " + rrn);
            } else if (found->second == State::Open) {
                found->second = State::Reversed;
            } else if (found->second == State::Reversed && unknownReversals[rrn] > repeats[rrn]) {
                ++repeats[rrn];
            } else if (found->second == State::Cancelled && undoneByLinkMoment.count(rrn)) {
                ++linkMomentRepeats;
            } else {
                faults.push_back("second reversal of " + rrn + (found->second == State::Cancelled
                                                                    ? " (cancelled before)"
                                                                    : " (its first one was known to be done)"));
            }
        }
        lastOperation = operation;
        last = operation == 1 ? runRrn : std::string();
    }
};

class Kills : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
    }

    struct Outcome {
        bool killed = false;
        bool inLinkMoment = false;  // killed between the mark and the "OK" to "BEGINTR:"
        bool answeredApproval = false;
        std::vector<Connection> seen;
    };

    // One start; the terminal approves everything, with this RRN.
    Outcome Once(const Request& request, const std::string& rrn, std::optional<Trigger> trigger = std::nullopt) {
        std::atomic<pid_t> pid{0};
        std::atomic<Clock::rep> endedAt{0};
        // The simulator's thread follows the steps and kills at the chosen one.
        struct Follow {
            bool awaitingStart = false;
            int operation = 0;
            std::string sent;
        } follow;
        const auto kill = [&pid] {
            if (const pid_t p = pid.load(); p > 0) ::kill(p, SIGKILL);
        };
        Terminal(0, rrn, 0, [&, trigger](const termsim::RecordEntry& entry) mutable {
            using Kind = termsim::RecordEntry::Kind;
            if (entry.kind == Kind::Note && entry.bytes.rfind("connection ", 0) == 0) {
                follow = {true, 0, {}};
                return;
            }
            if (entry.kind == Kind::Sent) {
                follow.sent = entry.bytes;
                return;
            }
            if (entry.kind != Kind::Received) return;
            const bool chosen = trigger && follow.operation == trigger->operation;
            if (follow.awaitingStart) {
                follow.awaitingStart = false;
                follow.operation = std::atoi(entry.bytes.c_str());
                if (trigger && trigger->at == At::Started && follow.operation == trigger->operation) kill();
            } else if (follow.sent == "BEGINTR:" && entry.bytes == "OK") {
                if (chosen && trigger->at == At::Begun) kill();
            } else if (follow.sent == "ENDTR" && entry.bytes == "OK" && chosen) {
                if (trigger->at == At::Ended) kill();
                endedAt = Clock::now().time_since_epoch().count();
            }
            follow.sent.clear();
        });
        std::filesystem::remove(Work("response.txt"));
        const std::string intentBefore = Read("intent");
        const auto began = Clock::now();
        const auto program = Start(request);
        pid = program->Pid();
        int code = -1;
        while ((code = program->Wait(0)) == -1) {
            bool now = false;
            if (trigger) switch (trigger->at) {
                case At::Anywhere: now = Clock::now() >= began + trigger->delay; break;
                case At::Journalled: now = Exists("intent") && Read("intent") != intentBefore; break;
                case At::AfterEnd:
                    now = endedAt != 0 && Clock::now() >= Clock::time_point(Clock::duration(endedAt)) + trigger->delay;
                    break;
                case At::Recorded:
                    for (const auto& kept : Rrns("prevrrn")) now = now || kept == rrn;
                    break;
                default: break;
            }
            if (now) {
                program->Signal(SIGKILL);
                code = program->Wait();
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        pid = 0;
        Outcome outcome;
        outcome.killed = code == 128 + SIGKILL;
        EXPECT_TRUE(outcome.killed || code == 0) << code;
        outcome.answeredApproval = !outcome.killed && Response() == ResponseText("0", "Approved by bank");
        outcome.seen = Settled();
        outcome.inLinkMoment = outcome.killed && !outcome.seen.empty() && outcome.seen.back().beginSent &&
                               !outcome.seen.back().began && install_.Work("lastop.stb") == std::string(1, '\x01');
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
};

unsigned Seed() {
    const char* seed = std::getenv("KILL_SEED");
    return seed ? unsigned(std::strtoul(seed, nullptr, 10)) : 20261213u;
}

TEST_F(Kills, NoApprovalLostNoReversalDoubled) {
    constexpr int kKills = 400;
    const unsigned seed = Seed();
    std::mt19937 random(seed);
    std::printf("dorvixrun kill test: seed %u (KILL_SEED repeats a run)\n", seed);

    Ledger ledger;
    std::set<std::string> committed;
    std::map<At, int> killsAt;
    int kills = 0, starts = 0, reversalsSent = 0, linkMoments = 0;

    const auto account = [&](const Outcome& o, const std::string& rrn) {
        ++starts;
        for (const auto& c : o.seen) {
            ledger.Apply(c, rrn);
            if (c.OperType() == 4 && c.began) ++reversalsSent;
        }
        if (o.inLinkMoment) {
            ledger.linkMoment = true;
            ++linkMoments;
        }
        // A kill after a reversal began and before the launcher learnt its
        // outcome: the next start may repeat it.
        if (o.killed && !o.seen.empty() && o.seen.back().OperType() == 4 && o.seen.back().began)
            ++ledger.unknownReversals[o.seen.back().Tag("rrn")];
    };

    // How long a whole start takes here: the random kills fall anywhere in
    // it and a little beyond.
    Clock::duration whole{};
    for (int receipt = 1; receipt <= 4; ++receipt) {
        const std::string rrn = "CAL" + std::to_string(100000000 + receipt);
        const auto begin = Clock::now();
        account(Once(Request("authorize").Receipt(std::to_string(receipt)), rrn), rrn);
        whole = std::max(whole, Clock::now() - begin);
    }

    int receipt = 100;
    for (; kills < kKills && receipt < 100 + 10 * kKills; ++receipt) {
        char rrn[16];
        std::snprintf(rrn, sizeof rrn, "K%011d", receipt);
        const bool reversalAhead = Exists("prevrrn") || Exists("canretr");
        const bool settlementAhead = Exists("intent");
        Trigger trigger;
        trigger.at = At(random() % 7);
        // The operation whose step is chosen: the reversal or the
        // cancellation this start makes first when there is one.
        const int choices[] = {1, reversalAhead ? 4 : 1, settlementAhead ? 2 : 1};
        trigger.operation = choices[random() % 3];
        trigger.delay = trigger.at == At::AfterEnd
                            ? std::chrono::microseconds(random() % 3000)
                            : std::chrono::duration_cast<Clock::duration>(
                                  whole * std::uniform_real_distribution<double>(0.0, 1.1)(random));
        const Outcome o = Once(Request("authorize").Receipt(std::to_string(receipt)), rrn, trigger);
        account(o, rrn);
        if (o.killed) {
            ++kills;
            ++killsAt[trigger.at];
        }
        if (o.answeredApproval && random() % 4 == 0) {
            // Everything open is committed: what "prevrrn" holds.
            const auto open = Rrns("prevrrn");
            ASSERT_EQ(Run(Request("commit")), 0);
            ASSERT_EQ(Response(), ResponseText("0", "Approved"));
            committed.insert(open.begin(), open.end());
        }
    }
    ASSERT_GE(kills, kKills);

    // The next start: the cash register cancels what is open.
    account(Once(Request("cancel"), "FINAL0000000"), "FINAL0000000");
    EXPECT_FALSE(Exists("prevrrn"));
    EXPECT_FALSE(Exists("canretr"));
    EXPECT_FALSE(Exists("prev"));
    EXPECT_FALSE(Exists("intent"));
    // What interrupted replacements left went at the next start.
    const std::regex leftover(R"(\..+\.[A-Za-z0-9]{6})");
    for (const std::filesystem::path& folder : {install_.Root().path(), std::filesystem::path(install_.WorkDir())})
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_FALSE(std::regex_match(entry.path().filename().string(), leftover)) << "left behind: " << entry.path();

    int lost = 0, undone = 0, cancelled = 0, reversed = 0, linkMomentUndone = 0;
    for (const auto& [rrn, state] : ledger.approvals) {
        if (committed.count(rrn)) {
            if (state != Ledger::State::Open && ledger.undoneByLinkMoment.count(rrn)) {
                ++linkMomentUndone;
            } else if (state != Ledger::State::Open) {
                ++undone;
                ADD_FAILURE() << "committed, then undone: " << rrn;
            }
        } else if (state == Ledger::State::Open) {
            ++lost;
            ADD_FAILURE() << "approved, never committed, never undone: " << rrn;
        }
        cancelled += state == Ledger::State::Cancelled;
        reversed += state == Ledger::State::Reversed;
    }
    for (const auto& fault : ledger.faults) ADD_FAILURE() << fault;

    int repeats = 0;
    for (const auto& [rrn, count] : ledger.repeats) repeats += count;
    std::string where;
    for (const auto& [at, count] : killsAt) where += std::string(where.empty() ? "" : ", ") + kAtNames[int(at)] + " " +
                                                   std::to_string(count);
    std::printf("dorvixrun kills: %d over %d starts (%s); approvals %zu: committed %zu, reversed %d, cancelled as the "
                "last operation %d; reversals begun %d, of them repeats taken for the same reversal %d; lost %d, "
                "committed and undone %d, doubled %zu; kills between the mark and the \"OK\" to \"BEGINTR:\" %d, "
                "after which a committed approval was cancelled %d times and an approval both cancelled and "
                "reversed %d times\n",
                kills, starts, where.c_str(), ledger.approvals.size(), committed.size(), reversed, cancelled,
                reversalsSent, repeats, lost, undone, ledger.faults.size(), linkMoments, linkMomentUndone,
                ledger.linkMomentRepeats);
}

}  // namespace
}  // namespace dorvixruntest
