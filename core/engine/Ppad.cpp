#include "engine/Ppad.h"

#include <chrono>
#include <thread>

#include "engine/Frame.h"
#include "engine/LogMask.h"
#include "log/Exception.h"
#include "ri/Format.h"
#include "ri/Texts.h"

namespace {

using Clock = std::chrono::steady_clock;

// Caller bytes streamed by "DLSDATAGET:": process-wide, set by the API object.
struct SwsAdditionalData {
    const char* next = nullptr;
    int left = 0;
};
SwsAdditionalData g_sws;

constexpr int kSwsChunk = 1024;

}  // namespace

PPAD::PPAD(Tags* tags) : tags_(tags ? tags : &ownTags_), trace_(ri::Trace::Get()) {}

PPAD::~PPAD() {
    trace_->Debug4("~PPAD");
    if (link_) {
        link_->Close();
        link_.reset();
    }
    device_.reset();
}

void PPAD::SetSwsAdditionalData(const char* data, int length) {
    g_sws.next = data;
    g_sws.left = data ? std::max(length, 0) : 0;
}

int PPAD::SendMsg(const std::string& payload, bool sendEmpty) {
    return SendMsg(payload, sendEmpty, false);
}

int PPAD::SendMsg(const std::string& payload, bool sendEmpty, bool isTlv) {
    const std::string body = (payload.empty() && !sendEmpty) ? std::string("OK") : payload;
    const std::string shown = LogMask::Payload(body, isTlv);
    log_.Write("SEND -> %s", shown.c_str());
    trace_->Debug4("SendMsg: %s", shown.c_str());
    trace_->Dump(shown);
    if (!link_) return 1;
    return link_->Send(frame::Make(body)) == 0 ? 0 : 1;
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
    if (seconds < 0) seconds = 60;
    const long timeoutMs = settings_.GetLong("TIMEOUT");
    // The budget is compared with the wait without converting units: that is
    // how the terminal's NAK budget has always been cut on short waits.
    if (timeoutMs > 0 && long(budget) * timeoutMs > seconds) budget = int(seconds / timeoutMs);

    const auto deadline = std::min(until, Clock::now() + std::chrono::seconds(seconds));
    try {
        while (link_ && Clock::now() < deadline) {
            const std::string start = link_->Recive(1);
            if (start.empty()) {
                trace_->Debug6("WaitMessage: recv empty");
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

            const auto payloadDeadline = Clock::now() + std::chrono::milliseconds(settings_.GetLong("TIMEOUT"));
            // The length may arrive split over two reads on a stream socket.
            std::string length = link_->Recive(2);
            while (length.size() == 1 && Clock::now() < payloadDeadline) length += link_->Recive(1);
            if (length.size() < 2) {
                trace_->Debug6("WaitMessage: invalid LEN length");
                log_.Write("ERROR: recive message: invalid length, must be [2]: [%d]", int(length.size()));
                SendNak(budget);
                continue;
            }
            const std::size_t expected = (std::size_t(static_cast<unsigned char>(length[0])) << 8) |
                                         static_cast<unsigned char>(length[1]);
            std::string payload;
            while (payload.size() < expected) {
                // Ask only for what is missing, so the next frame stays on the line.
                payload += link_->Recive(int(expected - payload.size()));
                if (payload.size() >= expected || Clock::now() >= payloadDeadline) break;
                ri::Sleep(100);
            }

            const std::string shown = LogMask::Payload(payload);
            log_.Write("RECV <- %s", shown.c_str());
            trace_->Dump(shown);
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

int PPAD::SendSwsAdditionalData() {
    if (g_sws.next && g_sws.left > 0) {
        const int chunk = std::min(g_sws.left, kSwsChunk);
        const std::string bytes(g_sws.next, std::size_t(chunk));
        g_sws.next += chunk;
        g_sws.left -= chunk;
        SendMsg(bytes, true);
    } else {
        SendError();
    }
    return 0;
}

void PPAD::ShutDown() {
    trace_->Debug4("ShutDown");
    if (link_) {
        link_->Close();
        link_.reset();
    }
}
