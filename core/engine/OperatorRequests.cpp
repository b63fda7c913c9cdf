// The terminal's operator dialogs (status lines, warnings, information
// windows, questions, menus, text and amount entry). Texts for the operator are converted
// into OPCHARSET before they are shown; what the operator typed goes back to
// the terminal as the dialog returned it.
#include "config/SettingsView.h"
#include "dialogs/Dialog.h"
#include "engine/OperatorRequests.h"
#include "engine/Terminal.h"
#include "log/Trace.h"
#include "protocol/LogMask.h"
#include "ri/Conv.h"
#include "ri/Format.h"
#include "ri/Texts.h"

namespace {

constexpr char kSeparator = '\x1b';

}  // namespace

int OperatorRequests::StatusMessage(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "StatusMessage: ", payload, LogMask::Text);
    dialog_.StatusReport(terminal_.Encoding(payload));
    return terminal_.SendOk();
}

int OperatorRequests::Warning(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "Warning: ", payload, LogMask::Text);
    dialog_.WarningDlg(terminal_.Encoding(payload));
    return terminal_.SendOk();
}

int OperatorRequests::Info(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "Info: ", payload, LogMask::Text);
    const auto bar = payload.find('|');
    if (bar == std::string::npos || !settings_.InfoDialogs()) return terminal_.SendOk();

    // The code tells how far the terminal got, which decides what a caller's
    // stop request answers.
    switch (ri::Conv::String::ToInt(payload.substr(0, bar))) {
        case 0:
        case 31: phase_ = Phase::Running; break;
        case 9:
        case 32: phase_ = Phase::Ended; break;
        case 30: phase_ = Phase::NotBegun; break;
        default: break;
    }
    dialog_.InfoWin(terminal_.Encoding(payload));
    return terminal_.SendOk();
}

int OperatorRequests::YesNoRequest(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "YesNoRequest: ", payload, LogMask::Text);
    int result = 0;
    if (!settings_.DialogsOff())
        result = dialog_.YesNoDialog(terminal_.Encoding(payload), terminal_.Encoding(ri::Texts::YesNoTitle));
    return terminal_.SendMsg(ri::Format("%d", result));
}

int OperatorRequests::MenuRequest(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "MenuRequest: ", payload, LogMask::Text);
    const int result = dialog_.MakeMenu(terminal_.Encoding(payload));
    if (result < -1) return terminal_.SendError();
    return terminal_.SendMsg(ri::Format("%d", result));
}

int OperatorRequests::DataRequest(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "DataRequest: ", payload, LogMask::Text);
    std::string text;
    const int result = dialog_.StringInput(terminal_.Encoding(payload), &text);
    // Every result goes back as a number; an entry given up (-2) carries the
    // initial text.
    return terminal_.SendMsg(ri::Format("%d", result) + kSeparator + text);
}

int OperatorRequests::AmountRequest(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "AmountRequest: ", payload, LogMask::Text);
    std::string text;
    const int result = dialog_.StringInput(terminal_.Encoding(payload), &text);
    if (result < -1) return terminal_.SendError();
    return terminal_.SendMsg(ri::Format("%d", result) + kSeparator + text);
}
