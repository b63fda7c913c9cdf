#include "engine/TerminalLink.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "config/SettingsView.h"
#include "log/Logger.h"
#include "log/Trace.h"
#include "protocol/Frame.h"
#include "protocol/LogMask.h"
#include "ri/Conv.h"
#include "ri/Encoding.h"
#include "ri/Exception.h"
#include "ri/Format.h"
#include "ri/Texts.h"

namespace {

using Clock = TerminalLink::Clock;

// The shortest round of waiting for the next message.
constexpr std::chrono::milliseconds kQuietRetry{100};

}  // namespace

TerminalLink::TerminalLink(const SettingsView& settings, Logger& log, std::function<bool()> silenceIsNoFault,
                           ri::Trace* trace)
    : settings_(settings), log_(log), silenceIsNoFault_(std::move(silenceIsNoFault)), trace_(trace) {}

void TerminalLink::Close() {
    if (!line_) return;
    line_->Close();
    line_.reset();
}

void TerminalLink::ShutDown() {
    trace_->Debug4("ShutDown");
    Close();
}

void TerminalLink::TraceMasked(int level, const char* label, const std::string& payload,
                               std::string (*mask)(const std::string&)) {
    if (trace_->Enabled(level)) trace_->WriteLogString(level, label + mask(payload));
}

int TerminalLink::SendMsg(const std::string& payload, bool sendEmpty) {
    return SendMsg(payload, sendEmpty, false);
}

int TerminalLink::SendMsg(const std::string& payload, bool sendEmpty, bool isTlv) {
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
    if (!line_) return 1;
    if (body.size() > frame::kMaxPayload) {
        // The length field would wrap and the terminal would read garbage.
        trace_->Error("SendMsg: payload of %zu bytes does not fit a frame", body.size());
        return 1;
    }
    // The header and the payload go out together without being joined: a
    // large frame costs no copy.
    return line_->SendGathered(frame::Header(body.size()).View(), body) == 0 ? 0 : 1;
}

int TerminalLink::SendOk() {
    trace_->Debug4("SendOk");
    return SendMsg("OK");
}

int TerminalLink::SendError() {
    trace_->Debug4("SendError");
    return SendMsg("ER");
}

void TerminalLink::SendNak(int& budget) {
    trace_->Debug4("SendNak");
    if (budget > 0 && !settings_.NakDisabled()) {
        if (line_) line_->Purge();
        SendMsg("NAK");
        --budget;
        return;
    }
    throw -1;
}

std::string TerminalLink::WaitMessage(int budget, int seconds) {
    return WaitMessage(budget, seconds, Clock::time_point::max());
}

std::string TerminalLink::WaitMessage(int budget, int seconds, Clock::time_point until) {
    trace_->Debug4("WaitMessage: [%d] [%d]", budget, seconds);
    // A wait may be long: what came before it is in the log first, and what
    // the wait brought (the frame, or why there is none) when it returns.
    log_.Flush();
    struct FlushOnReturn {
        Logger& log;
        ~FlushOnReturn() { log.Flush(); }
    } flushOnReturn{log_};
    if (seconds < 0) seconds = 60;
    const long timeoutMs = settings_.LineTimeoutMs();
    // The budget is compared with the wait without converting units: that is
    // how the terminal's NAK budget has always been cut on short waits.
    if (timeoutMs > 0 && long(budget) * timeoutMs > seconds) budget = int(seconds / timeoutMs);

    const auto deadline = std::min(until, Clock::now() + std::chrono::seconds(seconds));
    // Every stray byte is answered with a NAK of its own, so the reader
    // reports them instead of dropping them; the start byte is read alone,
    // so one is answered before anything behind it is read.
    frame::Reader reader(frame::Reader::Strays::Report);
    try {
        while (line_ && !line_->PeerClosed() && Clock::now() < deadline) {
            const std::string start = line_->Recive(1);
            if (start.empty()) {
                trace_->Debug6("WaitMessage: recv empty");
                // Cut short by a stop: no silence of the terminal, no NAK.
                if (StopCutWait()) return {};
                if (silenceIsNoFault_()) continue;
                log_.Write("ERROR: recive message: empty");
                SendNak(budget);
                continue;
            }
            reader.Feed(start);
            if (const std::optional<unsigned char> stray = reader.TakeStray()) {
                trace_->Debug6("WaitMessage: invalid first byte");
                log_.Write("ERROR: recive message: first byte not 0x01: [0x%02X]", unsigned(*stray));
                SendNak(budget);
                continue;
            }

            // The rest of the frame is waited for while it keeps coming: the
            // wait ends only when the line has been silent for TIMEOUT.
            const std::string length = ReceiveRest(reader.Wanted(), timeoutMs, until);
            if (length.size() < 2) {
                // The NAK empties the line's input; the frame begun is gone.
                reader.Clear();
                trace_->Debug6("WaitMessage: invalid LEN length");
                log_.Write("ERROR: recive message: invalid length, must be [2]: [%d]", int(length.size()));
                SendNak(budget);
                continue;
            }
            reader.Feed(length);
            // The reader has the header and says how long the payload is;
            // the payload is gathered straight into the string returned, so
            // a large frame is not copied once more.
            const std::size_t expected = reader.Wanted();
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

std::string TerminalLink::WaitNextMessage(int budget, int seconds, Clock::time_point until) {
    for (;;) {
        const auto began = Clock::now();
        std::string message = WaitMessage(budget, seconds, until);
        if (!message.empty() || Clock::now() >= until || !line_ || line_->PeerClosed() || StopCutWait())
            return message;
        // A line that fails at once (a serial device gone) is not polled in
        // a tight loop until the deadline.
        if (Clock::now() - began < kQuietRetry) ri::Sleep(int(kQuietRetry.count()));
    }
}

std::string TerminalLink::ReceiveRest(std::size_t count, long silenceMs, Clock::time_point until) {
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
        if (line_->ReceiveAvailable(bytes, count - bytes.size(), unsigned(std::max<decltype(left)>(left, 0))) > 0) {
            lastByte = Clock::now();
            if (bytes.size() >= count) return bytes;
            continue;
        }
        if (line_->PeerClosed() || Clock::now() >= limit) return bytes;
    }
}

TerminalLink::Served TerminalLink::Serve(const std::string& startMessage, const ServePolicy& policy,
                                         const std::function<int(const std::string&)>& serve) {
    const bool anyMessage = policy.heard == ServePolicy::Heard::AnyMessage;
    // Where the idle limit runs from: the last command served (the start at
    // first), or, for AnyMessage, the start of the wait or of the silence.
    auto idleFrom = Clock::now();
    SendMsg(startMessage);
    auto heard = Clock::now();
    // The end of the first empty wait of a silence; kNotSilent while the
    // terminal talks.
    constexpr Clock::time_point kNotSilent = Clock::time_point::min();
    Clock::time_point silentSince = kNotSilent;
    for (bool first = true;; first = false) {
        const auto waited = Clock::now();
        if (anyMessage) idleFrom = silentSince != kNotSilent ? silentSince : waited;
        const auto until = first && !policy.firstWaitBounded ? Clock::time_point::max() : idleFrom + policy.idle;
        const std::string message = first ? WaitMessage(policy.firstBudget, policy.firstSeconds, until)
                                          : WaitMessage(policy.budget, policy.seconds, until);
        if (message.empty()) {
            if (first && policy.firstSilenceEnds) return {Served::End::NoAnswer, Clock::now() - heard};
            if (silentSince == kNotSilent) silentSince = Clock::now();
            const bool idleOver = anyMessage ? Clock::now() - silentSince > policy.idle : Clock::now() >= until;
            // A terminal that hung up sends nothing more: no use waiting out
            // the idle limit at the till.
            if (idleOver || !line_ || line_->PeerClosed() || StopCutWait())
                return {Served::End::Silent, Clock::now() - heard};
            if (policy.pauseAfterFailedWait && Clock::now() - waited < kQuietRetry)
                ri::Sleep(int(kQuietRetry.count()));
            continue;
        }
        silentSince = kNotSilent;
        if (anyMessage) heard = Clock::now();
        if (!frame::CarriesCommand(message)) continue;
        if (serve(message) == -3) return {Served::End::Ended, Clock::now() - heard};
        if (!anyMessage) heard = idleFrom = Clock::now();
    }
}

std::string TerminalLink::Encoding(const std::string& text) {
    return settings_.OperatorTextsInUtf8() ? ri::Encoding::win1251_utf(text) : text;
}

void TerminalLink::LogHexLines(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        std::string piece = bytes.substr(at, 16);
        piece.resize(16, '\0');
        std::string text = piece;
        for (char& c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 32 || u > 127) c = '.';
        }
        log_.Write("%s %s", ri::Conv::HEX::ToString(piece, " ").c_str(), text.c_str());
    }
}
