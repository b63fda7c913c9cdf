// The terminal's operator dialogs: "STATUS:", "WARNING:", "INFO:", "YESNO:",
// "MENU:", "DATAENTRY:" and "AMOUNTENTRY:".
#pragma once

#include <atomic>
#include <string>

#include "engine/OperationPhase.h"

class Dialog;
class SettingsView;
class Terminal;

// Each handler shows one operator dialog, then returns what the terminal's reply call returns;
// only Info changes shared state.
class OperatorRequests {
public:
    // phase: the operation's phase, which "INFO:" advances.
    OperatorRequests(Terminal& terminal, std::atomic<OperationPhase>& phase, const SettingsView& settings,
                     Dialog& dialog)
        : terminal_(terminal), phase_(phase), settings_(settings), dialog_(dialog) {}

    int StatusMessage(const std::string& payload);
    int Warning(const std::string& payload);
    int Info(const std::string& payload);
    int YesNoRequest(const std::string& payload);
    int MenuRequest(const std::string& payload);
    int DataRequest(const std::string& payload);
    int AmountRequest(const std::string& payload);

private:
    using Phase = OperationPhase;

    Terminal& terminal_;
    // Refers to the session's phase; Info alone stores to it: Running on codes 0 and 31, Ended on
    // 9 and 32, NotBegun on 30.
    std::atomic<OperationPhase>& phase_;
    // Decides whether Info shows a window and whether YesNoRequest asks or answers 0.
    const SettingsView& settings_;
    Dialog& dialog_;
};
