#include "engine/Ppad.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "config/PathFile.h"
#include "protocol/Frame.h"
#include "protocol/LogMask.h"
#include "ri/Exception.h"
#include "orvan/Version.h"
#include "platform/FileReplace.h"
#include "ri/File.h"
#include "ri/Format.h"
#include "ri/Texts.h"

namespace {

using Clock = std::chrono::steady_clock;

// The shortest round of waiting for the next message.
constexpr std::chrono::milliseconds kQuietRetry{100};

}  // namespace

PPAD::PPAD(Tags* tags) : tags_(tags ? tags : &ownTags_), trace_(ri::Trace::Get()) {
    // The operation log's lines go out together at each wait (for the
    // terminal, the host, the operator), not one write each.
    log_.HoldLines();
    dialog_.ShareLog(&log_);
    settings_.SetFile(registry_.IniPath + "zudorur.ini");

    filesEnabled_ = tags_->Get("DISABLE_LOG") != "1";
    if (!filesEnabled_) log_.Stop();
    if (settings_.GetInt("USEAPPLOG") == 0) log_.Stop();
    if (settings_.IsExist("USE_PRINTER_ESC")) printerEsc_ = true;
    if (!settings_.IsExist("NOFILELOG")) {
        cheque_.ShareLog(&log_);
        result_.ShareLog(&log_);
    }
    // The log is placed before the caller's parameters are applied, so they
    // cannot move or switch off the operation log.
    // LOG_FOLDER_MODE is written as chmod takes it ("770"), so it is octal.
    log_.SetPath(registry_.WorkPath + settings_["LOG_FOLDER_NAME"] + "/",
                 unsigned(std::strtoul(settings_["LOG_FOLDER_MODE"].c_str(), nullptr, 8)),
                 settings_.GetInt("DATETIME_FORMAT"));
    if (filesEnabled_) {
        log_.Write("Version: %d.%d.%d.%d", ORVAN_VERSION_MAJOR, ORVAN_VERSION_MINOR, ORVAN_VERSION_PATCH,
                   ORVAN_VERSION_BUILD);
        log_.Write("Build date:");
        log_.Write("Mon Apr 18 07:17:34 2022");
    }

    CopyParams();

    rcResult_.SetFile(GetPathFile(settings_["RC_RESOLVE_FILE"], registry_.IniPath));
    rcConv_.SetFile(GetPathFile(settings_["RC_CONVERT_FILE"], registry_.IniPath));
    StoreCode(999);
    if (filesEnabled_) result_.Open(GetPathFile(settings_["RESULT_FILE"], registry_.ExchangePath), 0);
    rcResult_.SetDefault(settings_["DEFAULT_RC_STRING"]);

    if (filesEnabled_) {
        for (const char* key : {"CANCEL_RC_FILE", "CANCEL_CH_FILE", "CHEQ_FILE", "RESULT_FILE", "OUTPUT_FILE",
                                "TMS_SCRIPT_FILE", "OUTPUT_FILE_TEMPLATE"})
            settings_[key] = GetPathFile(settings_[key], registry_.ExchangePath);
        for (const char* key : {"TRACE_FILE", "VAR_ENV_FILE"})
            settings_[key] = GetPathFile(settings_[key], registry_.WorkPath);

        for (const std::string& line : {std::string("Ini path:"), registry_.IniPath, std::string("Dialogs library path:"),
                                        registry_.DialogsPath, std::string("Work path:"), registry_.WorkPath,
                                        std::string("Output & Exchange path:"), registry_.ExchangePath})
            log_.Write(line);

        OpenChequeWriter(settings_["CHEQ_FILE"]);
        log_.Write("Zelvan");

        // Every operation starts without the files of the one before.
        resultFiles_.ForgetResultFiles();
        // Gone for good, also after a power cut: a cancellation file that came
        // back would tell of a cancellation this run never made.
        for (const char* key : {"CANCEL_RC_FILE", "CANCEL_CH_FILE"})
            if (!settings_[key].empty()) platform::RemoveFile(settings_[key]);
        // Nor with what replacements of the code files cut off by a crash
        // left behind: both usually lie in the exchange folder, listed once.
        std::vector<std::string> codeFiles;
        for (const char* key : {"RESULT_FILE", "CANCEL_RC_FILE"})
            if (!settings_[key].empty()) codeFiles.push_back(platform::ResolvedFile(settings_[key]));
        platform::RemoveReplaceLeftovers(codeFiles);
    }

    if (tags_->Get("NODIALOGS") == "1") settings_["NODIALOGS"] = "";
    if (settings_.IsExist("USE_UNIPAY")) tags_->SetDictionary("receipt_number", 0x1F26);
}

PPAD::PPAD(Tags* tags, const Registry& paths)
    : tags_(tags ? tags : &ownTags_), trace_(ri::Trace::Get()), registry_(paths) {}

PPAD::~PPAD() {
    trace_->Debug4("~PPAD");
    if (link_) {
        link_->Close();
        link_.reset();
    }
    devices_.Release();
    if (cheque_.IsOpen()) cheque_.Close();
    if (result_.IsOpen()) result_.Close();
    // An operation that ended without "ENDTR" (not reached, silent terminal)
    // left its code unflushed; the caller reads it once the engine is gone,
    // so it is made durable here, before the call returns.
    result_.MakeDurable();
}

void PPAD::OpenChequeWriter(const std::string& name) {
    cheque_.Open(name, 0);
    if (settings_.IsExist("PPCHARSET") && settings_.IsExist("PRINTERCHARSET"))
        cheque_.useCharsetEncoder(settings_["PRINTERCHARSET"], settings_["PPCHARSET"]);
}

std::string PPAD::GetPathFile(const std::string& name, const std::string& folder) {
    return ::GetPathFile(name, folder, registry_.IniPath, trace_);
}

void PPAD::TraceMasked(int level, const char* label, const std::string& payload,
                       std::string (*mask)(const std::string&)) {
    if (trace_->Enabled(level)) trace_->WriteLogString(level, label + mask(payload));
}

int PPAD::SendMsg(const std::string& payload, bool sendEmpty) {
    return SendMsg(payload, sendEmpty, false);
}

int PPAD::SendMsg(const std::string& payload, bool sendEmpty, bool isTlv) {
    static const std::string kOk = "OK";
    const std::string& body = (payload.empty() && !sendEmpty) ? kOk : payload;
    if (!log_.IsStopped() || trace_->Enabled(ri::Trace::LEVEL_DEBUG4)) {
        // Not formatted with "%s": printf is slow on payloads of many
        // kilobytes, and the log ends the line at a zero byte just as "%s" did.
        const std::optional<std::string> masked = LogMask::MaskedPayload(body, isTlv);
        const std::string& shown = masked ? *masked : body;
        log_.WriteLabelled("SEND -> ", shown);
        trace_->Debug4("SendMsg: %s", shown.c_str());
        trace_->Dump(shown);
    }
    // An answer ends the terminal's command: the lines that led to it reach
    // the log with it.
    log_.Flush();
    if (!link_) return 1;
    if (body.size() > frame::kMaxPayload) {
        // The length field would wrap and the terminal would read garbage.
        trace_->Error("SendMsg: payload of %zu bytes does not fit a frame", body.size());
        return 1;
    }
    // The header and the payload go out together without being joined: a
    // large frame costs no copy.
    return link_->SendGathered(frame::Header(body.size()).View(), body) == 0 ? 0 : 1;
}

int PPAD::SendOk() {
    trace_->Debug4("SendOk");
    return SendMsg("OK");
}

int PPAD::SendError() {
    trace_->Debug4("SendError");
    return SendMsg("ER");
}

void PPAD::SendNak(int& budget) {
    trace_->Debug4("SendNak");
    if (budget > 0 && !settings_.IsExist("DISABLE_NAK")) {
        if (link_) link_->Purge();
        SendMsg("NAK");
        --budget;
        return;
    }
    throw -1;
}

std::string PPAD::WaitMessage(int budget, int seconds) {
    return WaitMessage(budget, seconds, Clock::time_point::max());
}

std::string PPAD::WaitMessage(int budget, int seconds, Clock::time_point until) {
    trace_->Debug4("WaitMessage: [%d] [%d]", budget, seconds);
    // A wait may be long: what came before it is in the log first, and what
    // the wait brought (the frame, or why there is none) when it returns.
    log_.Flush();
    struct FlushOnReturn {
        Logger& log;
        ~FlushOnReturn() { log.Flush(); }
    } flushOnReturn{log_};
    if (seconds < 0) seconds = 60;
    const long timeoutMs = settings_.GetLong("TIMEOUT");
    // The budget is compared with the wait without converting units: that is
    // how the terminal's NAK budget has always been cut on short waits.
    if (timeoutMs > 0 && long(budget) * timeoutMs > seconds) budget = int(seconds / timeoutMs);

    const auto deadline = std::min(until, Clock::now() + std::chrono::seconds(seconds));
    try {
        while (link_ && !link_->PeerClosed() && Clock::now() < deadline) {
            const std::string start = link_->Recive(1);
            if (start.empty()) {
                trace_->Debug6("WaitMessage: recv empty");
                // Cut short by Stop(): no silence of the terminal, no NAK.
                if (stopEndsWaits_ && stopRequest_) return {};
                if (!tags_->Get("MF_TIMEOUT").empty() || !tags_->Get("SKIP_NAK").empty()) continue;
                log_.Write("ERROR: recive message: empty");
                SendNak(budget);
                continue;
            }
            if (static_cast<unsigned char>(start[0]) != frame::kStart) {
                trace_->Debug6("WaitMessage: invalid first byte");
                log_.Write("ERROR: recive message: first byte not 0x01: [0x%02X]",
                           unsigned(static_cast<unsigned char>(start[0])));
                SendNak(budget);
                continue;
            }

            // The rest of the frame is waited for while it keeps coming: the
            // wait ends only when the line has been silent for TIMEOUT.
            const std::string length = ReceiveRest(2, timeoutMs, until);
            if (length.size() < 2) {
                trace_->Debug6("WaitMessage: invalid LEN length");
                log_.Write("ERROR: recive message: invalid length, must be [2]: [%d]", int(length.size()));
                SendNak(budget);
                continue;
            }
            const std::size_t expected = (std::size_t(static_cast<unsigned char>(length[0])) << 8) |
                                         static_cast<unsigned char>(length[1]);
            std::string payload = expected ? ReceiveRest(expected, timeoutMs, until) : std::string();

            if (!log_.IsStopped() || trace_->Enabled(ri::Trace::LEVEL_DEBUG4)) {
                const std::optional<std::string> masked = LogMask::MaskedPayload(payload, false);
                const std::string& shown = masked ? *masked : payload;
                log_.WriteLabelled("RECV <- ", shown);
                trace_->Dump(shown);
            }
            if (payload.size() < expected) {
                log_.Write(ri::Texts::NoAnswerFromPinPad.str());
                return {};
            }
            return payload;
        }
        return {};
    } catch (const ri::Exception& e) {
        trace_->Error("PPAD: WaitMessage 1: %s", e.what());
    } catch (const std::exception& e) {
        trace_->Error("PPAD: WaitMessage 2: %s", e.what());
    } catch (...) {
        trace_->Error("PPAD: WaitMessage: exception");
    }
    try {
        SendNak(budget);
    } catch (...) {
        // The budget is spent; the wait ends with nothing either way.
    }
    return {};
}

std::string PPAD::WaitNextMessage(int budget, int seconds, Clock::time_point until) {
    for (;;) {
        const auto began = Clock::now();
        std::string message = WaitMessage(budget, seconds, until);
        if (!message.empty() || Clock::now() >= until || !link_ || link_->PeerClosed() ||
            (stopEndsWaits_ && stopRequest_))
            return message;
        // A line that fails at once (a serial device gone) is not polled in
        // a tight loop until the deadline.
        if (Clock::now() - began < kQuietRetry) ri::Sleep(int(kQuietRetry.count()));
    }
}

std::string PPAD::ReceiveRest(std::size_t count, long silenceMs, Clock::time_point until) {
    // Every piece goes straight behind the ones before, in one string made
    // for the whole count.
    std::string bytes;
    bytes.reserve(count);
    auto lastByte = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        const auto limit = std::min(lastByte + std::chrono::milliseconds(std::max(silenceMs, 0L)), until);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - now).count();
        // What has arrived is taken at once; only an empty line is waited on.
        if (link_->ReceiveAvailable(bytes, count - bytes.size(), unsigned(std::max(left, 0L))) > 0) {
            lastByte = Clock::now();
            if (bytes.size() >= count) return bytes;
            continue;
        }
        if (link_->PeerClosed() || Clock::now() >= limit) return bytes;
    }
}

int PPAD::SendSwsAdditionalData() {
    if (const std::optional<std::string> chunk = sws_->NextChunk())
        SendMsg(*chunk, true);
    else
        SendError();
    return 0;
}

void PPAD::ShutDown() {
    trace_->Debug4("ShutDown");
    if (link_) {
        link_->Close();
        link_.reset();
    }
}

std::vector<std::string> PPAD::EngineFiles() {
    std::vector<std::string> files{lastOperation_.MarkPath(), log_.GetFileName(),
                                   result_.GetName(), cheque_.GetName(), terminalTrace_.GetName()};
    for (const char* key : {"RESULT_FILE", "CHEQ_FILE", "CANCEL_RC_FILE", "CANCEL_CH_FILE", "OUTPUT_FILE",
                            "OUTPUT_FILE_TEMPLATE"})
        if (settings_.IsExist(key)) files.push_back(GetPathFile(settings_[key], registry_.ExchangePath));
    for (const char* key : {"VAR_ENV_FILE", "TRACE_FILE"})
        if (settings_.IsExist(key)) files.push_back(GetPathFile(settings_[key], registry_.WorkPath));
    files.insert(files.end(), lastOperation_.SetAsideFiles().begin(), lastOperation_.SetAsideFiles().end());
    return files;
}
