// The terminal's operator dialogs (status lines, warnings, information
// windows, questions, menus, text and amount entry) and the small data
// commands that arrive the same way. Texts for the operator are converted
// into OPCHARSET before they are shown; what the operator typed goes back to
// the terminal as the dialog returned it.
#include <exception>

#include "config/Settings.h"
#include "dialogs/Dialog.h"
#include "engine/OperatorRequests.h"
#include "engine/Terminal.h"
#include "log/Logger.h"
#include "log/Trace.h"
#include "protocol/LogMask.h"
#include "protocol/Tags.h"
#include "ri/Conv.h"
#include "ri/Format.h"
#include "ri/Texts.h"

namespace {

constexpr char kSeparator = '\x1b';

// Kind of the caller's data callback among the registered callbacks.
constexpr int kDataCallbackKind = 1;
// The caller's data callback: the terminal's data and its length in bytes.
// What it returns is not used.
using DataCallback = std::string (*)(const std::string& data, unsigned int length);

// At most this much of the stored data goes back to "PAYMENTSGET:Tag29".
constexpr std::size_t kTag29Max = 64;

// The text up to its first zero byte.
std::string UpToZero(const std::string& text) { return text.substr(0, text.find('\0')); }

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
    if (bar == std::string::npos || !settings_.IsExist("INFO_DIALOG")) return terminal_.SendOk();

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
    if (!settings_.IsExist("NODIALOGS"))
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

int OperatorRequests::PhoneNumber(const std::string& payload) {
    const std::string number = UpToZero(payload);
    tags_->Add("phone_number", number, int(number.size()), Tags::TAG_RAW);
    log_.Write("Processed phone number " + LogMask::Text(number));
    return terminal_.SendOk();
}

int OperatorRequests::SendTotals(const std::string& payload) {
    log_.Write("Save totals in parameter \"day_totals\"");
    tags_->Add("day_totals", payload, int(payload.size()), Tags::TAG_RAW);
    return terminal_.SendOk();
}

int OperatorRequests::SendCard(const std::string& payload) {
    log_.Write("Save card data");
    tags_->Parse(payload);
    return terminal_.SendOk();
}

int OperatorRequests::PaymentGetData(const std::string& payload) {
    if (payload != "Tag29") return terminal_.SendMsg("");
    const std::string data = UpToZero(tags_->Get("payments_tag29_data"));
    return terminal_.SendMsg(data.substr(0, kTag29Max));
}

int OperatorRequests::ProcessJsonData(const std::string& payload, std::size_t length) {
    const auto found = callbacks_.find(kDataCallbackKind);
    if (found != callbacks_.end() && found->second) {
        const auto callback = reinterpret_cast<DataCallback>(found->second);
        // The caller's code must not break off the exchange with the terminal.
        try {
            callback(payload, static_cast<unsigned int>(length));
        } catch (const std::exception& e) {
            trace_->Error("PPAD: data callback: %s", e.what());
        } catch (...) {
            trace_->Error("PPAD: data callback: exception");
        }
    }
    return terminal_.SendOk();
}
