// The launcher's journal of the one call in flight that can move money:
// written durably before ProcessOw is called, replaced by the outcome when
// the call returns, removed once the outcome is recorded in the state files.
// A start that finds it settles it before anything else (Launcher::Settle).
//
// One intent at a time: the launcher makes one call at a time, and a start
// that cannot settle the intent it finds runs nothing that could need a new
// one.
#pragma once

#include <optional>
#include <string>

#include "CancelRecord.h"

namespace dorvixrun {

struct Intent {
    enum class Kind {
        Authorise,   // an authorisation (or refund) is about to be asked for
        Approved,    // it was approved: record to be kept in "prevrrn"
        Reverse,     // the reversal of record is about to be asked for
        CancelLast,  // the terminal is to cancel its last operation
    };
    Kind kind = Kind::Authorise;
    // The last-operation mark was armed before the call (LastOperationMark).
    bool armed = false;
    std::string receipt;  // Authorise: RECEIPT_NUMBER
    std::string amount;   // Authorise: PAYMENT_AMOUNT
    CancelRecord record;  // Approved, Reverse
    // Reverse: a repeat of a reversal whose outcome was never learnt; the
    // terminal takes it for the same reversal, and its answer settles it.
    bool repeat = false;

    static Intent Authorisation(std::string receipt, std::string amount, bool armed);
    static Intent Approval(const CancelRecord& record);
    static Intent Reversal(const CancelRecord& record, bool armed, bool repeat);
    static Intent CancellationOfLast();

    bool operator==(const Intent&) const = default;
};

class IntentFile {
public:
    explicit IntentFile(std::string path) : path_(std::move(path)) {}

    // The intent on disk; none when there is no file. A file that cannot
    // be read as an intent raises std::runtime_error: it is never taken
    // for "nothing in flight".
    std::optional<Intent> Read() const;
    // Replaces the intent atomically and durably.
    bool Write(const Intent& intent) const;
    // Removes it durably.
    bool Clear() const;

    static std::string Text(const Intent& intent);
    static Intent Parse(const std::string& text);

private:
    std::string path_;
};

}  // namespace dorvixrun
