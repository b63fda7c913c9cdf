// A cash register (examples/purchase on libzelvan.so, with a dialogs library
// and CANCEL_LAST_OP_AUTO) killed with SIGKILL at random moments of its
// purchases and of the cancellations that its next start makes, again and
// again. The terminal's side keeps the ledger: which purchases began
// ("BEGINTR:" answered) and did not end ("ENDTR" answered), and which
// cancellations ended. Afterwards every purchase that began and did not end
// has been cancelled exactly once, and no cancellation found nothing to
// cancel.
//
// Two moments lie beyond the engine: killed after it marked the operation
// begun and before the terminal read its "OK" to "BEGINTR:", the next start
// cancels an operation the terminal never began; killed after it marked the
// operation ended and before the terminal read its "OK" to "ENDTR", the
// terminal keeps an operation open that the engine holds finished. The test
// finds each such kill in the ledger and reports how many there were; every
// other kill must leave nothing uncancelled and nothing cancelled twice.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Installation.h"
#include "Program.h"
#include "ScriptedTerminal.h"
#include "ZelvanLibrary.h"
#include "termsim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::TempDir;

// Every start message, a purchase's or a cancellation's, gets the whole of
// an approved operation; the short waits spread it out so that kills land
// in all of its steps. A start that cancels first runs both operations on
// one line, so the terminal serves a second one when it comes.
const std::string kTerminal = R"(
repeat 2
  match *
  wait 2ms
  send BEGINTR:
  expect OK
  wait 2ms
  send-tags SETTAGS:
    pan        hex   411111DDDDDD1111
    auth_code  text  A1B2C3
    rrn        text  000012345678
  end
  expect OK
  wait 2ms
  send PRINT:SHOP 1\nAPPROVED
  expect OK
  send STORERC:0
  expect OK
  wait 2ms
  send ENDTR
  expect OK
end
)";

// One operation as the terminal saw it.
struct Operation {
    int type = 0;            // 1 purchase, 2 cancellation; 0 before the start message
    bool beginSent = false;  // "BEGINTR:" went out
    bool begun = false;      // ... and was answered "OK"
    bool endSent = false;
    bool ended = false;
};

// The operations in order: a frame from the cash register that answers no
// command of the terminal is a start message.
std::vector<Operation> Ledger(const termsim::Simulator& sim) {
    std::vector<Operation> ops;
    std::string asked;  // the terminal's last command, until answered
    for (const auto& entry : sim.record().Entries()) {
        using Kind = termsim::RecordEntry::Kind;
        if (entry.kind == Kind::Note && entry.bytes.rfind("connection ", 0) == 0) {
            asked.clear();
        } else if (entry.kind == Kind::Sent) {
            asked = entry.bytes;
            if (ops.empty()) continue;
            if (asked == "BEGINTR:") ops.back().beginSent = true;
            if (asked == "ENDTR") ops.back().endSent = true;
        } else if (entry.kind == Kind::Received && entry.bytes != "NAK") {
            if (asked.empty()) {
                ops.push_back({std::atoi(entry.bytes.c_str())});
                continue;
            }
            if (ops.empty()) continue;
            if (asked == "BEGINTR:" && entry.bytes == "OK") ops.back().begun = true;
            if (asked == "ENDTR" && entry.bytes == "OK") ops.back().ended = true;
            asked.clear();
        }
    }
    return ops;
}

class KillGuard : public ::testing::Test {
protected:
    void SetUp() override {
        install_.SetDialogsPath(testsupport::OwnCopy(DIALOGS_LIBRARY));
        install_.Ini("ops.ini", "1=1,1,Purchase\n2=2,2,Cancellation\n");
        testsupport::ZelvanLibraryPath();
        program_ = testsupport::OwnCopy(PURCHASE_EXE);
    }

    struct Start {
        bool killed = false;
        std::vector<Operation> ops;
        Clock::duration cancellation{};  // from the cancellation's start message to the purchase's
        Clock::duration purchase{};      // from the purchase's start message to the end
    };

    // When to kill: a delay after the program began (0), or after the
    // terminal got the start message of the cancellation (2) or of the
    // purchase (1).
    struct Trigger {
        int after = 0;
        Clock::duration delay{};
    };

    Start Once(std::optional<Trigger> trigger = std::nullopt) {
        std::array<std::atomic<Clock::rep>, 3> began{};
        began[0] = Clock::now().time_since_epoch().count();
        termsim::Options options;
        options.loop = 0;
        options.acceptTimeoutMs = 20000;
        // A frame that answers no command of the terminal is a start message.
        bool asked = false;
        options.onRecord = [&began, asked](const termsim::RecordEntry& entry) mutable {
            using Kind = termsim::RecordEntry::Kind;
            if (entry.kind == Kind::Note) asked = false;
            if (entry.kind == Kind::Sent) asked = true;
            if (entry.kind != Kind::Received || entry.bytes == "NAK") return;
            if (!std::exchange(asked, false)) {
                const int type = std::atoi(entry.bytes.c_str());
                if ((type == 1 || type == 2) && began[type] == 0)
                    began[type] = Clock::now().time_since_epoch().count();
            }
        };
        auto& sim = terminal_.Play(termsim::Scenario::Parse(kTerminal, "terminal.sim", {}), options);
        install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim.endpoint().port) +
                                        "\nTIMEOUT=300\nPPAD_IDLE_TO=5000\nOPERATION_INI_FILE=ops.ini\n"
                                        "CANCEL_LAST_OP_AUTO=1\n");
        const auto at = [&began](int i) { return Clock::time_point(Clock::duration(began[i].load())); };

        testsupport::Program program(program_, {"1000", "643", testsupport::ZelvanLibraryPath()});
        const auto limit = Clock::now() + std::chrono::seconds(60);
        bool signalled = false;
        int code = -1;
        while ((code = program.Wait(0)) == -1) {
            const bool due = trigger && began[trigger->after] != 0 && Clock::now() >= at(trigger->after) + trigger->delay;
            if (due || Clock::now() >= limit) {
                if (!due) ADD_FAILURE() << "the cash register still runs after a minute";
                program.Signal(SIGKILL);
                signalled = due;
                code = program.Wait();
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        Start start;
        start.killed = signalled && code == 128 + SIGKILL;
        EXPECT_TRUE(start.killed || code == 0) << code << "\n" << program.Out() << program.Err() << sim.record().Print();
        if (began[1] != 0) {
            start.purchase = Clock::now() - at(1);
            if (began[2] != 0) start.cancellation = at(1) - at(2);
        }
        // The terminal's record once its last line has ended: the operation
        // ran to its end, or the line dropped under it.
        const auto settled = [&sim] {
            const auto entries = sim.record().Entries();
            const auto ops = Ledger(sim);
            if (ops.empty() || ops.back().ended) return true;
            const auto& last = entries.back();
            return last.kind == termsim::RecordEntry::Kind::Note && last.bytes.rfind("FAILED", 0) == 0;
        };
        for (int i = 0; i < 500 && !settled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sim.Stop();
        sim.Wait();
        start.ops = Ledger(sim);
        terminal_.Reset();
        return start;
    }

    bool MarkedUnfinished() const {
        const std::string mark = install_.Work("lastop.stb");
        return !mark.empty() && static_cast<signed char>(mark[0]) > 0;
    }

    testsupport::Installation install_;
    testsupport::Seat seat_{install_};
    testsupport::ScriptedTerminal terminal_;
    std::string program_;
};

TEST_F(KillGuard, EveryUnfinishedPurchaseCancelledOnce) {
    constexpr int kKills = 200;
    const char* seedText = std::getenv("KILL_SEED");
    const unsigned seed = seedText && *seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : 20261213u;
    std::printf("kill seed %u (KILL_SEED repeats a run)\n", seed);
    std::mt19937 random(seed);

    // The ledger of all starts in order, with the kills that fell into one
    // of the two moments beyond the engine.
    struct Purchase {
        int cancels = 0;
        bool endedUnseen = false;  // killed between the engine's end mark and the terminal's "OK"
    };
    std::vector<Purchase> purchases;
    std::optional<std::size_t> open;  // the purchase the terminal holds begun and not ended
    bool begunUnseen = false;         // a purchase was killed between the engine's begin mark and "OK"
    int spurious = 0, explainedSpurious = 0;
    int kills = 0, inCancellation = 0, inPurchase = 0, beforeTerminal = 0, starts = 0;
    int beginWindow = 0, endWindow = 0;

    const auto account = [&](const Start& s) {
        ++starts;
        for (const Operation& op : s.ops) {
            if (op.type == 1 && op.begun && !op.ended) {
                // A new purchase while another is open: the other was lost.
                purchases.push_back({});
                open = purchases.size() - 1;
            }
            if (op.type == 2 && op.ended) {
                if (open) {
                    ++purchases[*open].cancels;
                    open.reset();
                } else {
                    ++spurious;
                    if (begunUnseen) ++explainedSpurious;
                }
                begunUnseen = false;
            }
            if (op.type == 1 && op.begun) begunUnseen = false;
        }
        if (!s.killed) return;
        ++kills;
        const Operation* last = s.ops.empty() ? nullptr : &s.ops.back();
        if (!last || last->type == 0) ++beforeTerminal;
        else if (last->type == 2) ++inCancellation;
        else ++inPurchase;
        if (last && last->beginSent && !last->begun) {
            ++beginWindow;
            if (last->type == 1) begunUnseen = true;
        }
        if (last && last->endSent && !last->ended) {
            ++endWindow;
            if (open) purchases[*open].endedUnseen = true;
        }
    };

    // How long a start, a cancellation and a purchase take here: the kills
    // fall anywhere in them and a little beyond.
    Clock::duration whole{}, cancellation{}, purchase{};
    for (int i = 0; i < 3; ++i) {
        const auto begin = Clock::now();
        const Start s = Once();
        ASSERT_FALSE(s.killed);
        whole = std::max(whole, Clock::now() - begin);
        purchase = std::max(purchase, s.purchase);
        account(s);
    }
    // A cancellation: made once by hand from an unfinished mark.
    install_.Root().write("work/lastop.stb", std::string(1, '\x01'));
    {
        const Start s = Once();
        ASSERT_EQ(s.ops.size(), 2u);
        ASSERT_EQ(s.ops[0].type, 2);
        cancellation = s.cancellation;
        begunUnseen = true;  // the hand-made mark: nothing was open
        account(s);
    }

    for (int attempt = 0; kills < kKills && attempt < 20 * kKills; ++attempt) {
        Trigger trigger;
        trigger.after = MarkedUnfinished() ? std::array{0, 2, 2, 2, 1}[random() % 5] : std::array{0, 1, 1}[random() % 3];
        const auto span = trigger.after == 0 ? whole : trigger.after == 2 ? cancellation : purchase;
        trigger.delay = std::chrono::duration_cast<Clock::duration>(
            span * std::uniform_real_distribution<double>(0.0, 1.1)(random));
        account(Once(trigger));
    }
    ASSERT_GE(kills, kKills);

    // The next start, not killed, cancels what is open.
    account(Once());
    EXPECT_FALSE(MarkedUnfinished());

    int unfinished = 0, cancelled = 0, lostUnseen = 0;
    for (std::size_t i = 0; i < purchases.size(); ++i) {
        SCOPED_TRACE("purchase " + std::to_string(i));
        ++unfinished;
        EXPECT_LE(purchases[i].cancels, 1);
        if (purchases[i].cancels == 1) ++cancelled;
        else if (purchases[i].endedUnseen) ++lostUnseen;
        else ADD_FAILURE() << "began on the terminal, never ended and never cancelled";
    }
    EXPECT_EQ(spurious, explainedSpurious) << "cancellations that found nothing to cancel";
    std::printf("killguard: %d kills over %d starts (%d in a cancellation, %d in a purchase, %d before the terminal); "
                "%d purchases left unfinished on the terminal, %d cancelled once, none twice; "
                "killed between the engine's mark and the terminal's reading of the answer: %d at BEGINTR "
                "(%d cancellations of nothing begun), %d at ENDTR (%d purchases the terminal holds open)\n",
                kills, starts, inCancellation, inPurchase, beforeTerminal, unfinished, cancelled, beginWindow,
                explainedSpurious, endWindow, lostUnseen);
}

// The configuration the packages install, as it stands (its zudorur.ini and
// tables, the terminal dialogs library libdialogs.so) on a till without a
// screen: a purchase killed after the terminal began it is cancelled at the
// next start, before the next purchase, without anybody asked.
TEST(ShippedConfiguration, KilledPurchaseCancelledAtTheNextStart) {
    testsupport::Installation install;
    testsupport::Seat seat{install};
    install.SetDialogsPath(testsupport::OwnCopy(TTY_DIALOGS_LIBRARY));
    for (const char* table : {"ops.ini", "rc_conv.ini", "rc_res.ini"})
        install.Ini(table, TempDir::read(std::string(SHIPPED_CONFIGURATION) + table));
    const std::string shipped = TempDir::read(std::string(SHIPPED_CONFIGURATION) + "zudorur.ini");
    ASSERT_NE(shipped.find("\nPORT_IP=8000\n"), std::string::npos);
    const std::string program = testsupport::OwnCopy(PURCHASE_EXE);

    for (const bool kill : {true, false}) {
        SCOPED_TRACE(kill ? "killed purchase" : "next start");
        testsupport::ScriptedTerminal terminal;
        std::atomic<pid_t> pid{0};
        termsim::Options options;
        options.loop = 0;
        options.acceptTimeoutMs = 20000;
        // Killed as soon as the terminal has heard "OK" to "BEGINTR:".
        std::string asked;
        options.onRecord = [&pid, &asked, kill](const termsim::RecordEntry& entry) {
            using Kind = termsim::RecordEntry::Kind;
            if (entry.kind == Kind::Sent) asked = entry.bytes;
            if (kill && entry.kind == Kind::Received && asked == "BEGINTR:" && entry.bytes == "OK")
                if (const pid_t p = pid.load(); p > 0) ::kill(p, SIGKILL);
        };
        auto& sim = terminal.Play(termsim::Scenario::Parse(kTerminal, "terminal.sim", {}), options);
        std::string settings = shipped;
        settings.replace(settings.find("PORT_IP=8000"), 12, "PORT_IP=" + std::to_string(sim.endpoint().port));
        install.Ini("zudorur.ini", settings);

        testsupport::ProgramOptions headless;
        headless.newSession = true;  // no controlling terminal: nobody at the screen
        testsupport::Program run(program, {"1000", "643", testsupport::ZelvanLibraryPath()}, headless);
        pid = run.Pid();
        const int code = run.Wait(60000);
        pid = 0;
        EXPECT_EQ(code, kill ? 128 + SIGKILL : 0) << run.Out() << run.Err();
        for (int i = 0; i < 500 && !Ledger(sim).empty() && !Ledger(sim).back().ended &&
                        sim.record().Print().find("FAILED") == std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sim.Stop();
        sim.Wait();
        const std::vector<Operation> ops = Ledger(sim);
        if (kill) {
            ASSERT_EQ(ops.size(), 1u) << sim.record().Print();
            EXPECT_EQ(ops[0].type, 1);
            EXPECT_TRUE(ops[0].begun);
            EXPECT_FALSE(ops[0].ended);
        } else {
            // The cancellation of the unfinished purchase, then the new one.
            ASSERT_EQ(ops.size(), 2u) << sim.record().Print();
            EXPECT_EQ(ops[0].type, 2);
            EXPECT_TRUE(ops[0].ended);
            EXPECT_EQ(ops[1].type, 1);
            EXPECT_TRUE(ops[1].ended);
        }
    }
}

}  // namespace
