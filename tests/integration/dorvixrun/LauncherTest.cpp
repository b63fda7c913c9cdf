// dorvixrun started as a cash register starts it, against the simulated
// terminal: the verbs, the open authorisation and its reversal, the retries,
// the response file and the receipts.
#include <cstring>

#include "FileModes.h"
#include "LauncherFixture.h"
#include "dorvixrun/Intent.h"
#include "lastop/LastOperationMark.h"

namespace dorvixruntest {
namespace {

const char* const kEsc = "\x1b";

std::string StartOf(int operation, const std::string& amount) {
    const std::string op = std::to_string(operation);
    return op + kEsc + op + kEsc + "643" + kEsc + amount + kEsc + kEsc;
}

using Launcher = LauncherTest;

// An approved authorisation stays open; "commit" answers with its code and
// the first word of its message and closes it without calling the terminal.
TEST_F(Launcher, AuthorizeThenCommit) {
    Terminal(1);
    EXPECT_EQ(Run(Request("authorize").Receipt("17")), 0);
    const auto seen = Finished();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].start, StartOf(1, "10.00"));

    EXPECT_EQ(Response(), ResponseText("0", "Approved by bank"));
    EXPECT_EQ(Read("prev"), "0\nApproved by bank\n411111******1111\n000000001000\n");
    EXPECT_EQ(Read("prevn"), "17");
    const std::string record = Read("prevrrn");
    EXPECT_EQ(record, std::string("000000001000\0", 13) + std::string("000012345678\0", 13) +
                          std::string("643\0", 4) + std::string("A1B2C3 1\0", 9));
    // The receipt file is the spool: the receipt in code page 866.
    EXPECT_EQ(install_.Exchange("cheq.txt"), kReceipt866);
    EXPECT_EQ(Read("SPOOL"), kReceipt866);
    EXPECT_EQ(Read("env.txt"), "authorize\nPAYMENT_AMOUNT = 1000\n0 Approved by bank\n***********\n");

    EXPECT_EQ(Run(Request("commit")), 0);
    EXPECT_EQ(Response(), ResponseText("0", "Approved"));
    for (const char* gone : {"prev", "prevn", "prevrrn", "SPOOL"}) EXPECT_FALSE(Exists(gone)) << gone;
    // Nothing left to commit: no answer at all.
    EXPECT_EQ(Run(Request("commit")), 0);
    EXPECT_FALSE(Exists("response.txt"));
}

// The launcher's files hold payment data: under a umask that takes nothing
// away they are made for their owner and group only, and a card number in
// the command line reaches its log masked.
TEST_F(Launcher, FilesAreKeptFromOtherUsers) {
    const testsupport::ScopedUmask permissive(0);
    Terminal(1);
    EXPECT_EQ(Run(Request("authorize 4111111111111111").Receipt("17")), 0);
    Finished();
    for (const char* name : {"env.txt", "prev", "prevn", "prevrrn", "SPOOL", "response.txt"})
        EXPECT_EQ(testsupport::ModeOf(Work(name)), 0660) << name;
    EXPECT_EQ(testsupport::ModeOf(install_.ExchangeDir() + "cheq.txt"), 0660);
    EXPECT_EQ(Read("env.txt").rfind("authorize 411111******1111\n", 0), 0u) << Read("env.txt");
}

// Another receipt number reverses the open authorisation (operation 4 with
// its RRN, amount and authorisation code) before the new one runs; the same
// receipt number keeps it open beside the new one.
TEST_F(Launcher, AnotherReceiptReversesTheOpenAuthorisationFirst) {
    Terminal(1, "RRN000000017");
    Run(Request("authorize").Receipt("17"));
    Finished();

    Terminal(1, "RRN000000171");
    Run(Request("authorize").Amount("500").Receipt("17"));
    ASSERT_EQ(Finished().size(), 1u);
    EXPECT_EQ(Rrns("prevrrn"), (std::vector<std::string>{"RRN000000017", "RRN000000171"}));

    Terminal(3, "RRN000000018");
    Run(Request("authorize").Receipt("18"));
    const auto seen = Finished();
    ASSERT_EQ(seen.size(), 3u);
    for (int i : {0, 1}) {
        // The amount as the terminal gave it back, twelve digits.
        EXPECT_EQ(seen[i].start, StartOf(4, "0000000010.00"));
        EXPECT_EQ(seen[i].Tag("auth_code"), "A1B2C3");
    }
    EXPECT_EQ(seen[0].Tag("rrn"), "RRN000000017");
    EXPECT_EQ(seen[1].Tag("rrn"), "RRN000000171");
    EXPECT_EQ(seen[2].start, StartOf(1, "10.00"));
    EXPECT_EQ(Rrns("prevrrn"), (std::vector<std::string>{"RRN000000018"}));
    EXPECT_EQ(Read("prevn"), "18");
    EXPECT_FALSE(Exists("canretr"));
    // The spool started anew with the two reversals' receipts.
    EXPECT_EQ(install_.Exchange("cheq.txt"), kReceipt866 + kReceipt866 + kReceipt866);
}

// A refund is operation 3 and is never kept open.
TEST_F(Launcher, RefundIsNotKeptOpen) {
    Terminal(1);
    EXPECT_EQ(Run(Request("authorize").Receipt("17").Refund()), 0);
    EXPECT_EQ(Finished()[0].start, StartOf(3, "10.00"));
    EXPECT_EQ(Response(), ResponseText("0", "Approved by bank"));
    EXPECT_FALSE(Exists("prev"));
    EXPECT_FALSE(Exists("prevrrn"));
    EXPECT_NE(Read("env.txt").find("PAYMENT_AMOUNT = 1000\nRefund\n"), std::string::npos);
}

// The code is read as a number ("005" is 5), the message comes in code page
// 866, and a declined authorisation leaves nothing open.
TEST_F(Launcher, DeclinedAuthorisation) {
    Terminal(1, "000012345678", 5);
    Run(Request("authorize").Receipt("17").Copies("2"));
    Finished();
    EXPECT_EQ(Response(), ResponseText("5", "\x8E\x92\x8A\x80\x87"));
    EXPECT_FALSE(Exists("prev"));
    EXPECT_FALSE(Exists("prevrrn"));
    EXPECT_EQ(install_.Exchange("cheq.txt"), kReceipt866 + kReceipt866);
}

// A reversal the terminal declines stays in "canretr"; "endofday" tries it
// again and, while it fails, answers 993 without running the end of day; the
// next start that succeeds clears it.
TEST_F(Launcher, FailedReversalIsKeptAndRetried) {
    Terminal(1);
    Run(Request("authorize").Receipt("17"));
    Finished();

    Terminal(1, "-", 5);
    EXPECT_EQ(Run(Request("cancel")), 0);
    EXPECT_EQ(Finished()[0].OperType(), 4);
    EXPECT_FALSE(Exists("response.txt"));
    for (const char* gone : {"prev", "prevn", "prevrrn"}) EXPECT_FALSE(Exists(gone)) << gone;
    EXPECT_EQ(Rrns("canretr"), (std::vector<std::string>{"000012345678"}));
    EXPECT_EQ(install_.Exchange("cheq.txt"), kReceipt866);

    Terminal(1, "-", 5);
    EXPECT_EQ(Run(Request("endofday")), 0);
    const auto retried = Finished();
    ASSERT_EQ(retried.size(), 1u);
    EXPECT_EQ(retried[0].Tag("rrn"), "000012345678");
    EXPECT_EQ(Response(), ResponseText("993", "Failed"));
    EXPECT_EQ(Rrns("canretr"), (std::vector<std::string>{"000012345678"}));

    Terminal(2);
    EXPECT_EQ(Run(Request("endofday")), 0);
    const auto done = Finished();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].OperType(), 4);
    EXPECT_EQ(done[1].start, std::string("7") + kEsc + "7" + kEsc + "643" + kEsc + kEsc + kEsc);
    EXPECT_EQ(Response(), ResponseText("0", "Approved by bank"));
    EXPECT_FALSE(Exists("canretr"));
}

// Each verb runs its operation; the reports start the spool anew.
TEST_F(Launcher, VerbsRunTheirOperations) {
    const struct Case {
        const char* verbs;
        int operation;
    } cases[] = {{"/auto authorize", 1}, {"report", 6}, {"shortrep", 10}, {"endofday", 7},
                 {"authorize report", 6}, {"report endofday", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verbs);
        Terminal(1);
        EXPECT_EQ(Run(Request(c.verbs).Receipt("20")), 0);
        const auto seen = Finished();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].OperType(), c.operation);
        EXPECT_EQ(Response(), ResponseText("0", "Approved by bank"));
        EXPECT_EQ(install_.Exchange("cheq.txt"), kReceipt866);
        std::filesystem::remove(Work("prevrrn"));
        std::filesystem::remove(Work("prev"));
    }
}

TEST_F(Launcher, NoVerb) {
    EXPECT_EQ(Run(Request("authorise")), 255);
    EXPECT_EQ(Response(), ResponseText("999", "Wrong parameters"));
    EXPECT_EQ(Read("env.txt"), "authorise\nPAYMENT_AMOUNT = 1000\nParseEVars Error\n");
    EXPECT_EQ(Stderr(), "ERROR: no verb in the command line \"authorise\": one of authorize, commit, cancel, endofday, "
                        "report, shortrep\n");
}

// An amount longer than the cash register may pass is refused, not cut,
// and the open authorisation is left as it was.
// Refused before anything is reversed for it: an amount that does not fit,
// a number of receipt copies out of bounds.
TEST_F(Launcher, ParametersOutOfBounds) {
    const auto amount = [](const std::string& text) {
        return "PAYMENT_AMOUNT: \"" + text + "\" is no amount in minor units (1 to 8 digits)";
    };
    const auto copies = [](const std::string& text) {
        return "VELTA_CHEQ_CNT: \"" + text + "\" is no number of receipt copies from 0 to 10";
    };
    const struct Case {
        std::string amount, copies;
        std::string why;  // in env.txt and on standard error
    } cases[] = {
        {"123456789", "1", amount("123456789")},
        {"abc", "1", amount("abc")},
        {"10.00", "1", amount("10.00")},
        {"-100", "1", amount("-100")},
        {"1000", "99999999999", copies("99999999999")},
        {"1000", "11", copies("11")},
        {"1000", "two", copies("two")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount + " " + c.copies);
        install_.Root().write("prev", "0\nApproved\n\n000000001000\n");
        install_.Root().write("prevrrn", std::string(39, '1'));
        std::filesystem::remove(Work("env.txt"));
        EXPECT_EQ(Run(Request("authorize").Amount(c.amount).Copies(c.copies).Receipt("18")), 255);
        EXPECT_EQ(Response(), ResponseText("999", "Wrong parameters"));
        EXPECT_EQ(Read("env.txt"), "authorize\nPAYMENT_AMOUNT = " + c.amount + "\n" + c.why + "\nParseEVars Error\n");
        EXPECT_EQ(Stderr(), "ERROR: " + c.why + "\n");
        EXPECT_EQ(Read("prevrrn"), std::string(39, '1'));
    }
}

TEST_F(Launcher, LibraryThatCannotBeUsed) {
    const struct Case {
        std::string library;
        const char* message;  // on standard error
    } cases[] = {{Work("missing/libdorvix.so"), ""},
                 {testsupport::ZelvanLibraryPath(), "ERROR: Unable to load ProcessOw function! "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        platform::RegistryStore(RegistryFile()).SetString(::Registry::Key, "LocationPath", c.library);
        std::filesystem::remove(Work("env.txt"));
        EXPECT_EQ(Run(Request("authorize")), 0);
        EXPECT_EQ(Response(), ResponseText("999", "Unable to load library!"));
        EXPECT_EQ(Read("env.txt").find("authorize\nlibdorvix.so not found\n"), 0u);
        EXPECT_NE(Read("env.txt").find("***********\n"), std::string::npos);
        EXPECT_EQ(Stderr().find(c.message), 0u) << Stderr();
    }
}

// Every verb against every way a start can end short of the terminal's own
// answer: the answer the cash register reads is this start's (never one left
// by an earlier start), a failure is also said on standard error, and
// "cancel" and "commit" answer only what they always answer ("commit" the
// open authorisation's code, "cancel" nothing).
TEST_F(Launcher, EveryEndingIsAnswered) {
    const std::string prevAnswer = ResponseText("0", "Approved");
    const std::string noAnswer = ResponseText("999", "");
    const std::string wrong = ResponseText("999", "Wrong parameters");
    // A purchase approved and cut off before its end: "not completed".
    const std::string cutOff = "match *\nsend BEGINTR:\nexpect OK\nsend STORERC:0\nexpect OK\ndrop\n";
    enum class Ending { Library, GuardOff, NoDialogs, Unreachable, NotCompleted, Unsettled };
    const struct Row {
        const char* name;
        Ending ending;
        std::string answering;  // authorize, endofday, report, shortrep
        std::string none;       // no verb
        std::string commit, cancel;
    } rows[] = {
        {"library", Ending::Library, ResponseText("999", "Unable to load library!"),
         ResponseText("999", "Unable to load library!"), ResponseText("999", "Unable to load library!"),
         ResponseText("999", "Unable to load library!")},
        {"guard off", Ending::GuardOff, ResponseText("999", "Wrong configuration"), wrong, prevAnswer, ""},
        {"no dialogs", Ending::NoDialogs, ResponseText("999", "Wrong configuration"), wrong, prevAnswer, ""},
        {"unreachable", Ending::Unreachable, noAnswer, wrong, prevAnswer, ""},
        {"not completed", Ending::NotCompleted, ResponseText("998", "Not completed"), wrong, prevAnswer, ""},
        {"unsettled", Ending::Unsettled, ResponseText("993", "Failed"), wrong, prevAnswer, ""},
    };
    for (const Row& row : rows) {
        for (const char* verb : {"authorize", "endofday", "report", "shortrep", "none", "commit", "cancel"}) {
            SCOPED_TRACE(std::string(row.name) + " / " + verb);
            for (const char* file : {"prevrrn", "canretr", "prev", "prevn", "intent", "SPOOL", "work/lastop.stb"})
                std::filesystem::remove(Work(file));
            // An authorisation open from before, and an answer left by an
            // earlier start.
            install_.Root().write("prev", "0\nApproved\n\n000000001000\n");
            install_.Root().write("prevn", "17");
            install_.Root().write("prevrrn", std::string(39, '1'));
            install_.Root().write("response.txt", "RESPONSE_CODE=0\nRESPONSE_MESSAGE=Stale\n");
            platform::RegistryStore(RegistryFile())
                .SetString(::Registry::Key, "LocationPath",
                           row.ending == Ending::Library ? Work("missing/libdorvix.so")
                                                         : testsupport::CopyBesideZelvan(DORVIX_LIBRARY));
            guardOffBy_.clear();
            Configure(testsupport::ClosedPort());
            if (row.ending == Ending::GuardOff) GuardOff("NO_CHECK_LAST_OP=1");
            if (row.ending == Ending::NoDialogs) GuardOff("NODIALOGS");
            if (row.ending == Ending::Unsettled) {
                ASSERT_TRUE(dorvixrun::IntentFile(Work("intent")).Write(dorvixrun::Intent::CancellationOfLast()));
            }
            const bool money = std::string(verb) != "none" && std::string(verb) != "commit";
            if (row.ending == Ending::NotCompleted && money) {
                auto& sim = sim_.Play(termsim::Scenario::Parse(cutOff, "cut-off.sim"), {});
                Configure(sim.endpoint().port);
            }

            const int exit = Run(Request(verb).Receipt("17"), true);
            EXPECT_EQ(exit, std::string(verb) == "none" && row.ending != Ending::Library ? 255 : 0);
            const std::string& want = std::string(verb) == "commit" ? row.commit
                                      : std::string(verb) == "cancel" ? row.cancel
                                      : std::string(verb) == "none"   ? row.none
                                                                       : row.answering;
            if (want.empty()) {
                EXPECT_EQ(Response(), "RESPONSE_CODE=0\nRESPONSE_MESSAGE=Stale\n");
            } else {
                EXPECT_EQ(Response(), want);
            }
            // A failure says so on standard error too.
            if (std::string(verb) != "commit" || row.ending == Ending::Library) {
                EXPECT_NE(Stderr().find("ERROR"), std::string::npos) << Stderr();
            }
            sim_.Reset();
        }
    }
}

// Without zudorur.ini the launcher says so and goes on; without a response
// file name it answers nothing; a response file it cannot write is named.
TEST_F(Launcher, MissingFiles) {
    std::filesystem::remove(install_.IniDir() + "zudorur.ini");
    EXPECT_EQ(Run(Request("none").NoResponseFile()), 255);
    EXPECT_EQ(Stderr().find("Error (main configuration).: Can't open '" + install_.IniDir() + "zudorur.ini'\n"), 0u)
        << Stderr();
    EXPECT_FALSE(Exists("response.txt"));

    install_.Root().write("response.txt/keep", "");
    EXPECT_EQ(Run(Request("none")), 255);
    EXPECT_NE(Stderr().find(Work("response.txt") + ": Can't open output file.\n"), std::string::npos) << Stderr();
}

// What a crash leaves behind, taken up by the next start.
class Recovery : public LauncherTest {
protected:
    dorvixrun::CancelRecord Open(const std::string& rrn) const {
        UserAuthInt record{};
        std::memcpy(record.amount, "000000001000", 12);
        std::memcpy(record.rrn, rrn.data(), rrn.size());
        std::memcpy(record.currency, "643", 3);
        std::memcpy(record.authCode, "A1B2C3 1", 8);
        return dorvixrun::CancelRecord::From(record);
    }
};

// A run died between keeping the cancel record and writing "prev": the cash
// register never heard of the approval, so it is reversed even for the same
// receipt number.
TEST_F(Recovery, ApprovalNeverAnswered) {
    install_.Root().write("prevrrn", Open("LOST00000001").Bytes());
    install_.Root().write("prevn", "17");
    Terminal(2);
    Run(Request("authorize").Receipt("17"));
    const auto seen = Finished();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].OperType(), 4);
    EXPECT_EQ(seen[0].Tag("rrn"), "LOST00000001");
    EXPECT_EQ(Rrns("prevrrn"), (std::vector<std::string>{"000012345678"}));
}

// A run died while moving the open authorisation into "canretr": it is
// reversed once, not once from each file.
TEST_F(Recovery, InterruptedMoveReversesOnce) {
    install_.Root().write("prev", "0\nApproved\n411111******1111\n000000001000\n");
    install_.Root().write("prevn", "17");
    install_.Root().write("prevrrn", Open("OPEN00000001").Bytes());
    install_.Root().write("canretr", Open("OPEN00000001").Bytes());
    Terminal(2);
    Run(Request("authorize").Receipt("17"));
    const auto seen = Finished();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Tag("rrn"), "OPEN00000001");
    EXPECT_EQ(seen[1].OperType(), 1);
    EXPECT_FALSE(Exists("canretr"));
    EXPECT_EQ(Rrns("prevrrn"), (std::vector<std::string>{"000012345678"}));
    // The move was finished: nothing is left for "commit" to confirm but
    // the new authorisation.
    EXPECT_EQ(Read("prev").substr(0, 2), "0\n");
}

// A retry pass that died after deleting "canretr" and before putting back
// the failures it had set aside in "canretrb": they are tried again, not
// dropped.
TEST_F(Recovery, FailuresPutAsideAreTriedAgain) {
    install_.Root().write("canretrb", Open("KEPT00000001").Bytes() + Open("KEPT00000002").Bytes());
    Terminal(2, "-", 5);
    Run(Request("endofday"));
    const auto seen = Finished();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Tag("rrn"), "KEPT00000001");
    EXPECT_EQ(seen[1].Tag("rrn"), "KEPT00000002");
    EXPECT_EQ(Response(), ResponseText("993", "Failed"));
    EXPECT_EQ(Rrns("canretr"), (std::vector<std::string>{"KEPT00000001", "KEPT00000002"}));
    EXPECT_FALSE(Exists("canretrb"));
}

// A call journalled in "intent" whose outcome was never recorded, settled at
// the next start before anything else, by what the last-operation mark says.
TEST_F(Recovery, UnsettledCallsAreSettledFirst) {
    using dorvixrun::Intent;
    const std::string armed(1, LastOperationMark::kArmed), begun(1, LastOperationMark::kBegun),
        ended(1, LastOperationMark::kEnded);
    const struct Case {
        const char* name;
        Intent intent;
        std::string mark;
        std::string canretr;        // RRN of the record there, if any
        int code;                   // the terminal's answer to everything
        std::vector<int> seen;      // operations the terminal gets
        std::string reversed;       // RRN of the reversal sent, if any
        std::vector<std::string> left;  // "canretr" afterwards
    } cases[] = {
        {"authorisation never begun", Intent::Authorisation("17", "1000", true), armed, "", 0, {1}, "", {}},
        {"authorisation begun, not ended", Intent::Authorisation("17", "1000", true), begun, "", 0, {2, 1}, "", {}},
        {"authorisation ended, outcome lost", Intent::Authorisation("17", "1000", true), ended, "", 0, {2, 1}, "", {}},
        {"authorisation without the mark armed", Intent::Authorisation("17", "1000", false), armed, "", 0, {2, 1},
         "", {}},
        {"cancellation asked before", Intent::CancellationOfLast(), ended, "", 0, {2, 1}, "", {}},
        {"reversal never begun", Intent::Reversal(Open("REV000000001"), true, false), armed, "REV000000001", 0,
         {4, 1}, "REV000000001", {}},
        {"reversal done before", Intent::Reversal(Open("REV000000001"), true, false), ended, "", 0, {1}, "", {}},
        // The repeat is taken for the same reversal: any answer settles it.
        {"reversal ended, outcome lost", Intent::Reversal(Open("REV000000001"), true, false), ended, "REV000000001",
         5, {4, 1}, "REV000000001", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* file : {"prevrrn", "canretr", "prev", "prevn", "intent"}) std::filesystem::remove(Work(file));
        ASSERT_TRUE(dorvixrun::IntentFile(Work("intent")).Write(c.intent));
        install_.Root().write("work/lastop.stb", c.mark);
        if (*c.canretr.c_str()) install_.Root().write("canretr", Open(c.canretr).Bytes());
        Terminal(int(c.seen.size()), "000012345678", c.code);
        EXPECT_EQ(Run(Request("authorize").Receipt("18")), 0);
        const auto seen = Finished();
        std::vector<int> operations;
        for (const auto& connection : seen) operations.push_back(connection.OperType());
        EXPECT_EQ(operations, c.seen);
        for (const auto& connection : seen) {
            if (connection.OperType() == 4) {
                EXPECT_EQ(connection.Tag("rrn"), c.reversed);
            }
        }
        EXPECT_EQ(Rrns("canretr"), c.left);
        EXPECT_FALSE(Exists("intent"));
    }
}

// Without the last-operation mark no call could be settled after a kill:
// the launcher refuses to run, names the setting, and never reaches the
// terminal, so nothing can be paid twice or lost.
TEST_F(Recovery, NothingRunsWithTheGuardOff) {
    for (const char* setting : {"NODIALOGS", "NO_CHECK_LAST_OP=1"}) {
        SCOPED_TRACE(setting);
        testsupport::LoopbackPeer terminal;
        GuardOff(setting);
        Configure(terminal.port());
        ASSERT_TRUE(dorvixrun::IntentFile(Work("intent")).Write(dorvixrun::Intent::Authorisation("17", "1000", true)));
        for (const char* verb : {"authorize", "cancel", "endofday"}) {
            EXPECT_EQ(Run(Request(verb).Receipt("18")), 0);
            EXPECT_NE(Stderr().find(std::string(setting).substr(0, std::string(setting).find('=')) + " in " +
                                    install_.IniDir() + "zudorur.ini switches the last-operation guard off"),
                      std::string::npos)
                << Stderr();
        }
        EXPECT_FALSE(terminal.Accept(100));
        EXPECT_TRUE(Exists("intent"));  // left for a start with the guard on
    }
}

// An authorisation the terminal approved and never ended is answered 998,
// not kept open, and the next start has the terminal cancel it before the
// next authorisation: the payment the cash register was told of is the one
// that stands.
TEST_F(Recovery, ApprovalCutOffBeforeItsEndIsCancelledFirst) {
    auto& cut = sim_.Play(termsim::Scenario::Parse(
                              "match *\nsend BEGINTR:\nexpect OK\nsend STORERC:0\nexpect OK\ndrop\n", "cut-off.sim"),
                          {});
    Configure(cut.endpoint().port);
    EXPECT_EQ(Run(Request("authorize").Receipt("17")), 0);
    EXPECT_EQ(Response(), ResponseText("998", "Not completed"));
    EXPECT_FALSE(Exists("prev"));
    EXPECT_TRUE(Exists("intent"));
    sim_.Reset();

    Terminal(2);
    EXPECT_EQ(Run(Request("authorize").Receipt("18")), 0);
    const auto seen = Finished();
    std::vector<int> operations;
    for (const auto& connection : seen) operations.push_back(connection.OperType());
    EXPECT_EQ(operations, (std::vector<int>{2, 1}));
    EXPECT_EQ(Response(), ResponseText("0", "Approved by bank"));
    EXPECT_FALSE(Exists("intent"));
}

// Without an answer to the settlement nothing else runs: the intent stays
// for the next start, the cash register hears "993".
TEST_F(Recovery, UnansweredSettlementHoldsEverythingBack) {
    const dorvixrun::Intent intent = dorvixrun::Intent::CancellationOfLast();
    ASSERT_TRUE(dorvixrun::IntentFile(Work("intent")).Write(intent));
    for (const char* verb : {"authorize", "endofday", "report"}) {
        SCOPED_TRACE(verb);
        EXPECT_EQ(Run(Request(verb).Receipt("18")), 0);
        EXPECT_EQ(Response(), ResponseText("993", "Failed"));
        EXPECT_EQ(dorvixrun::IntentFile(Work("intent")).Read(), intent);
    }
}

}  // namespace
}  // namespace dorvixruntest
