// Reading one data block of a contactless card: "MF:". Keeps no state of
// its own; the block goes into the current tag set.
#pragma once

#include <functional>
#include <string>
#include <utility>

class Tags;
class Terminal;

class ContactlessCards {
public:
    // storeCode records the operation's response code, as "STORERC:" does.
    ContactlessCards(Terminal& terminal, Tags* const& tags, std::function<void(int)> storeCode)
        : terminal_(terminal), tags_(tags), storeCode_(std::move(storeCode)) {}

    int MifareProcess(const std::string& payload);

private:
    Terminal& terminal_;
    Tags* const& tags_;
    std::function<void(int)> storeCode_;
};
