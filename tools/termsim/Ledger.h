// The terminal's own account of the money it moved (terminal mode,
// Terminal.h): one entry per operation it was asked for, what the cash
// register answered to it, what the host did with the money and what took
// it back. Tests hold what a front end told its till against it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace termsim {

struct LedgerEntry {
    int seq = 0;          // 1, 2, ... in the order the start messages came
    int connection = 0;   // the connection it came on (always 1 on the pseudo-terminal)
    int type = 0;         // the start message's type: 1 purchase, 2 cancellation, ...
    std::string kind;     // the type's name: "purchase", "cancel", "refund", ...
    std::string code;     // the start message's code field
    std::string amount;   // the amount field as written ("10.00"), empty when none
    std::string answer;   // what the terminal chose to do (README.md, "Terminal mode")
    // Purchases and refunds: the RRN the operation was given; a reversal:
    // the RRN the cash register asked to reverse; otherwise empty.
    std::string rrn;
    std::optional<int> target;       // cancellation, reversal: the operation acted on
    bool begun = false;              // "BEGINTR:" answered "OK"
    std::optional<int> storedCode;   // the last "STORERC:" answered "OK"
    bool ended = false;              // "ENDTR" answered "OK"
    bool finished = false;           // the terminal is done with it (ended, cut off or the line gone)
    bool charged = false;            // the host moved its money (a purchase took it, a refund gave it)
    std::optional<int> reversedBy;   // the cancellation or reversal that moved it back
    std::optional<int> cancelledBy;  // the cancellation that cancelled it
    bool voided = false;             // cancelled when it had moved no money

    bool StillCharged() const { return charged && !reversedBy; }
};

struct Ledger {
    std::vector<LedgerEntry> operations;
    int connections = 0;           // lines served so far
    int checks = 0;                // check messages (type 9) answered; they make no entry
    std::optional<int> inProgress; // the operation being played, if any

    // The operations whose money is still moved, in order.
    std::vector<int> StillCharged() const;
    // The entry of seq, or null.
    const LedgerEntry* Find(int seq) const;
    LedgerEntry* Find(int seq);
    // The JSON object of README.md ("Terminal mode").
    std::string Json() const;
};

}  // namespace termsim
