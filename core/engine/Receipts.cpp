// Receipts and printing: the terminal's receipts kept in the cheque file and
// the "slip" tag, the caller's text fetched for the terminal's printer, the
// confirmation of a cancellation, the terminal's serial number and trace
// lines.
#include <vector>

#include "config/Settings.h"
#include "dialogs/Dialog.h"
#include "engine/Receipts.h"
#include "engine/Terminal.h"
#include "log/FileWritter.h"
#include "log/Logger.h"
#include "log/Trace.h"
#include "protocol/LogMask.h"
#include "protocol/Tags.h"
#include "ri/Conv.h"
#include "ri/Format.h"
#include "ri/Map.h"
#include "ri/Texts.h"

namespace {

constexpr char kEscape = '\x1b';

// A "PRINT:" chunk of the caller's print text goes out before it would grow
// past this many bytes.
constexpr std::size_t kPrintChunk = 1023;

// Printer escape sequences are two bytes; without a printer that takes them
// both become spaces.
std::string BlankEscapes(std::string text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != kEscape) continue;
        text[i] = ' ';
        if (i + 1 < text.size()) text[++i] = ' ';
    }
    return text;
}

}  // namespace

int Receipts::PrintMessage(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "PrintMessage: ", payload, LogMask::Text);
    receiptPrinted_ = true;
    const std::string text = printerEsc_ ? payload : BlankEscapes(payload);
    cheque_.Write(text, false);

    std::string slip = tags_->Get("slip");
    if (!slip.empty()) slip += "\r\n";
    slip += text;
    tags_->Add("slip", slip, int(slip.size()), Tags::TAG_RAW);
    return terminal_.SendOk();
}

int Receipts::PrintOperation(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "PrintOperation: ", payload, LogMask::Text);
    if (settings_.IsExist("NODIALOGS") || settings_.IsExist("CANCEL_LAST_OP_AUTO")) return terminal_.SendMsg("1");

    const std::vector<std::string> fields = ri::Map::Explode(payload, std::string(1, kEscape));
    if (fields.size() < 4) return terminal_.SendError();
    const std::string detail = ri::Texts::CancelOperationLabel.str() + operations_.GetNameByInd(fields[0]) + "\r\n" +
                               ri::Texts::AmountLabel.str() + fields[1] + "\r\n" + ri::Texts::CancelCardLabel.str() +
                               FormatPAN(fields[2]) + "\r\n" + ri::Texts::CancelExpiryLabel.str() + fields[3];

    if (settings_.IsExist("DEF_OPDET_RESPONCE")) {
        const std::string preset = settings_["DEF_OPDET_RESPONCE"];
        trace_->Debug4("use default OPDET: %s", preset.c_str());
        if (preset == "YES") return terminal_.SendMsg("1");
        if (preset == "NO") return terminal_.SendMsg("0");
    }
    const int answer = dialog_.YesNoDialog_ex(0, 0, terminal_.Encoding(ri::Texts::CancelOperationQuestion), terminal_.Encoding(detail));
    if (answer < 0) return terminal_.SendError();
    return terminal_.SendMsg(ri::Format("%d", answer));
}

int Receipts::PrintRQ(const std::string&) {
    log_.Write("Print request");
    std::string text = tags_->Get("print_buffer");
    if (text.empty()) return terminal_.SendError();
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG6, "PrintRQ:\n", text, LogMask::Text);

    text = ri::Conv::String::Replace(text, "\r\n", "\n");
    text = ri::Conv::String::Replace(text, "\r", "\n");
    const std::vector<std::string> lines = ri::Map::Explode(text, "\n");
    if (lines.empty()) return terminal_.SendError();

    // Whole lines are gathered into chunks; the terminal takes them one after
    // another without answering in between.
    std::string chunk;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (chunk.size() + lines[i].size() > kPrintChunk) {
            terminal_.SendMsg("PRINT:" + chunk);
            chunk.clear();
        }
        chunk += lines[i] + "\n";
    }
    return terminal_.SendMsg("PRINTFINAL:" + chunk + lines.back() + "\n");
}

int Receipts::SpecialResult(const std::string& payload) {
    log_.Write("Special Result request");
    const std::vector<std::string> fields = ri::Map::Explode(payload, ":");
    if (fields.size() != 2 || fields[0] != "SERIAL") return terminal_.SendError();
    tags_->Add("terminal_serial_number", fields[1], int(fields[1].size()), Tags::TAG_RAW);
    return terminal_.SendOk();
}

int Receipts::TraceMessage(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "TraceMessage: ", payload, LogMask::Text);
    // With the engine's files switched off the trace file's name was never
    // placed in the work folder, so nothing is written anywhere.
    if (filesEnabled_ && settings_.GetInt("USEPPADTRACE") != 0 && !payload.empty()) {
        if (!terminalTrace_.IsOpen()) terminalTrace_.Open(settings_["TRACE_FILE"], 0);
        // The terminal trace is a log like the others: no card data in clear.
        terminalTrace_.Write(LogMask::Text(payload), false);
    }
    return terminal_.SendOk();
}

std::string Receipts::FormatPAN(const std::string& text) {
    std::string out;
    int digits = 0;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        out.push_back(c);
        if (++digits % 4 == 0) out.push_back(' ');
    }
    return out;
}

void Receipts::GetPanExpDate(const std::string& track, std::string& pan, std::string& expiry) {
    pan.clear();
    expiry.clear();
    if (track.empty()) return;
    const std::string data = track[0] == ';' ? track.substr(1) : track;
    const auto separator = data.find('=');
    if (separator == std::string::npos) return;
    pan = data.substr(0, separator);
    const std::string rest = data.substr(separator + 1);
    if (rest.size() >= 4) expiry = rest.substr(0, 2) + "/" + rest.substr(2, 2);
}

void Receipts::OpenChequeWriter(const std::string& name) {
    cheque_.Open(name, 0);
    if (settings_.IsExist("PPCHARSET") && settings_.IsExist("PRINTERCHARSET"))
        cheque_.useCharsetEncoder(settings_["PRINTERCHARSET"], settings_["PPCHARSET"]);
}

void Receipts::PrintTechCheck(int code) {
    trace_->Debug4("PrintTechCheck: %d", code);
    const int converted = rcConv_[code];
    if (code > 10) {
        cheque_.Write(ri::Texts::ErrorTitle.str(), false);
        cheque_.Write(ri::Format(ri::Texts::ErrorCodeLine.c_str(), converted, code), false);
    } else {
        cheque_.Write(ri::Format(ri::Texts::ResponseCodeLine.c_str(), converted, code), false);
    }
    cheque_.Write(rcResult_.Get(settings_.IsExist("USEORIGINALRC") ? code : converted), false);
    cheque_.Close();
}
