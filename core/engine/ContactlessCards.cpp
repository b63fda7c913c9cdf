// Reading one data block of a contactless card. The terminal reports each
// event with "MF:"; the engine acknowledges it and names the next step (wait
// for a card, authenticate, read, end) from the event alone, with the step's
// numbers taken from tags the caller set. The only memory between events is
// the tag that receives the block.
#include <cstddef>
#include <string>

#include "engine/ContactlessCards.h"
#include "engine/Terminal.h"
#include "log/Trace.h"
#include "protocol/LogMask.h"
#include "protocol/Tags.h"
#include "ri/Conv.h"
#include "ri/Format.h"

namespace {

constexpr char kDataPrefix[] = "DATA:";
constexpr std::size_t kDataPrefixLength = sizeof kDataPrefix - 1;

bool IsDataEvent(const std::string& payload) { return payload.compare(0, kDataPrefixLength, kDataPrefix) == 0; }

// The card's block never reaches a log: only its length shows.
std::string MaskMifarePayload(const std::string& payload) {
    if (IsDataEvent(payload)) return kDataPrefix + std::string(payload.size() - kDataPrefixLength, '*');
    return LogMask::Text(payload);
}

// Error reports that carry a response code of their own; any other report
// containing "ERROR" is -1.
int ErrorCode(const std::string& payload) {
    struct Row {
        const char* report;
        int code;
    };
    static constexpr Row kRows[] = {
        {"FORMAT_ERROR", -5},
        {"NOCARD_ERROR", -6},
        {"KEYTYPE_ERROR", -8},
        {"KEYID_ERROR", -9},
    };
    for (const Row& row : kRows)
        if (payload == row.report) return row.code;
    return -1;
}

constexpr int kTimeoutCode = -6;
constexpr int kDataCode = 0;

constexpr char kEnd[] = "MF:END:";

// A step number from a caller's tag; empty or non-numeric text is 0.
long Number(const Tags& tags, const char* name) { return ri::Conv::String::ToInt(tags.Get(name, Tags::TAG_RAW)); }

}  // namespace

int ContactlessCards::MifareProcess(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG, "MifareProcess: ", payload, MaskMifarePayload);

    // A delivered block is data whatever bytes it holds, so it is recognised
    // before the error reports, which are matched anywhere in the payload.
    if (IsDataEvent(payload)) {
        const std::string block = payload.substr(kDataPrefixLength);
        tags_->Add("MF_DATA", block, 0, Tags::TAG_RAW);
        terminal_.SendOk();
        storeCode_(kDataCode);
        return terminal_.SendMsg(kEnd);
    }
    if (payload.find("ERROR") != std::string::npos) {
        terminal_.SendOk();
        storeCode_(ErrorCode(payload));
        return terminal_.SendMsg(kEnd);
    }
    if (payload == "TIMEOUT") {
        terminal_.SendOk();
        storeCode_(kTimeoutCode);
        return terminal_.SendMsg(kEnd);
    }
    if (payload == "START") {
        terminal_.SendOk();
        const std::string timeout = tags_->Get("MF_TIMEOUT", Tags::TAG_RAW);
        const long wait = ri::Conv::String::ToInt(timeout);
        if (timeout.empty() || wait <= 0) return terminal_.SendMsg(kEnd);
        return terminal_.SendMsg(ri::Format("MF:DETECT:%ld", wait));
    }
    if (payload == "DETECTED") {
        terminal_.SendOk();
        return terminal_.SendMsg(ri::Format("MF:AUTH:%ld,%ld,%ld", Number(*tags_, "MF_SECTOR"),
                                            Number(*tags_, "MF_KEY_TYPE"), Number(*tags_, "MF_KEY_INDEX")));
    }
    if (payload == "OK") {
        // Once the block is in, a further "OK" is only acknowledged.
        if (!tags_->Get("MF_DATA", Tags::TAG_RAW).empty()) return terminal_.SendOk();
        terminal_.SendOk();
        return terminal_.SendMsg(
            ri::Format("MF:READ:%ld,%ld", Number(*tags_, "MF_SECTOR"), Number(*tags_, "MF_BLOCK")));
    }
    // Unknown events end the card conversation without acknowledgement.
    return terminal_.SendMsg(kEnd);
}
