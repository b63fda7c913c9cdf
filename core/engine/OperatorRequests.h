// The terminal's operator dialogs: "STATUS:", "WARNING:", "INFO:", "YESNO:",
// "MENU:", "DATAENTRY:", "AMOUNTENTRY:", and the small data commands that
// arrive the same way: "PHONENUMBER:", "SEND_TOTALS:", "SEND_CARD:",
// "PAYMENTSGET:" and "DATAJSON:".
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <string>

#include "engine/OperationPhase.h"

class Cashreq;
class Dialog;
class Logger;
class Tags;
class Terminal;
namespace ri {
class Trace;
}  // namespace ri

class OperatorRequests {
public:
    // The session's state this works on: the current tag set (swapped by a
    // cancellation), the operation's phase, which "INFO:" advances, and the
    // caller's registered callbacks.
    struct Session {
        Tags* const& tags;
        std::atomic<OperationPhase>& phase;
        const std::map<int, void*>& callbacks;
    };
    OperatorRequests(Terminal& terminal, const Session& session, Cashreq& settings, Dialog& dialog, Logger& log,
                     ri::Trace* trace)
        : terminal_(terminal),
          tags_(session.tags),
          phase_(session.phase),
          callbacks_(session.callbacks),
          settings_(settings),
          dialog_(dialog),
          log_(log),
          trace_(trace) {}

    int StatusMessage(const std::string& payload);
    int Warning(const std::string& payload);
    int Info(const std::string& payload);
    int YesNoRequest(const std::string& payload);
    int MenuRequest(const std::string& payload);
    int DataRequest(const std::string& payload);
    int AmountRequest(const std::string& payload);
    int PhoneNumber(const std::string& payload);
    int SendTotals(const std::string& payload);
    int SendCard(const std::string& payload);
    int PaymentGetData(const std::string& payload);
    int ProcessJsonData(const std::string& payload, std::size_t length);

private:
    using Phase = OperationPhase;

    Terminal& terminal_;
    Tags* const& tags_;
    std::atomic<OperationPhase>& phase_;
    const std::map<int, void*>& callbacks_;
    Cashreq& settings_;
    Dialog& dialog_;
    Logger& log_;
    ri::Trace* trace_;
};
