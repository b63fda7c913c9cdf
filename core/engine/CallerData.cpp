// The caller's data the terminal reads or fills in. For cards with limits
// per product the terminal reads the goods of the current sale from the
// caller's parameters, item by item, and writes back what it decided for
// each; it hands over a phone number, the day's totals and card data, reads
// back stored payment data, and passes data on to the caller's callback. The
// engine keeps none of it: everything lives in the parameters, where the
// caller finds the terminal's answers after the operation.
#include <algorithm>
#include <exception>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "orvan/BasketApi.h"
#include "engine/CallerData.h"
#include "engine/Terminal.h"
#include "log/Logger.h"
#include "log/Trace.h"
#include "protocol/LogMask.h"
#include "protocol/Tags.h"
#include "ri/Exception.h"
#include "ri/Conv.h"
#include "ri/Format.h"
#include "ri/Map.h"
#include "ri/Texts.h"

namespace {

constexpr char kItems[] = "BASKET/ITEMS";

// The header values the terminal's header request needs, checked in this order.
constexpr const char* kHeader[] = {kItems, "BASKET/CURRENCY", "BASKET/TOTAL", "BASKET/SALE"};

// The values every item must carry before it can be sent, checked in this order.
constexpr const char* kItemKeys[] = {"VERSION",  "PRODUCT_NAME", "COMMODITY_CODE", "DISPENSER_NUMBER", "MEASURE",
                                     "EXPONENTA", "QUANTITY",     "PRICE",          "AMOUNT"};

// What the terminal's update replaces, in the order of its fields.
constexpr const char* kUpdatedKeys[] = {"COMMODITY_CODE", "DECLINED_STATUS", "LIMITER_AMOUNT_LEFT"};

// Only items of this layout can be updated by the terminal.
constexpr int kUpdatableItemVersion = 2;

struct DeclineText {
    int status;
    std::string_view text;
};
constexpr DeclineText kDeclineTexts[] = {
    {5, ri::Texts::BasketDeclinedNoLimits.view()},   {12, ri::Texts::BasketNotInCatalogue.view()},
    {51, ri::Texts::BasketInsufficientFunds.view()}, {57, ri::Texts::BasketBannedForCard.view()},
    {58, ri::Texts::BasketBannedForTerminal.view()}, {61, ri::Texts::BasketLimitExceeded.view()},
};

// Empty when the status has no text.
std::string_view DeclineTextOf(int status) {
    for (const DeclineText& entry : kDeclineTexts)
        if (entry.status == status) return entry.text;
    return {};
}

// The basket's numbers are 32-bit: a text beyond that range reads as the
// nearest limit, non-numeric text as 0.
int Number(const std::string& text) {
    return int(std::clamp<long>(ri::Conv::String::ToInt(text), INT_MIN, INT_MAX));
}

// "BASKET/ITEM_3/" for item 3.
std::string ItemPrefix(int item) { return ri::Format("BASKET/ITEM_%d/", item); }

// Runs one basket command. A failed check ends it: the operation log gets the
// command's error line, the terminal gets "ER" and the operation goes on.
template <class Body>
int Serve(Terminal& terminal, Logger& log, const char* command, Body&& body) {
    try {
        return body();
    } catch (const ri::Exception& e) {
        log.Write("ERROR: %s: %s", command, LogMask::Text(e.What()).c_str());
        return terminal.SendError();
    }
}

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

int CallerData::RequestBasketHeader(const std::string& payload) {
    log_.Write("Basket of goods header request command");
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "RequestBasketHeader: ", payload, LogMask::Text);
    return Serve(terminal_, log_, "Request Basket Header", [&] {
        if (!tags_->IsExistParams(BASKET_CALLBACK_PARAMETER)) throw ri::Exception("No callback function initialized");
        // A full 64-bit address: a narrower read would cut it.
        const auto address = uintptr_t(std::strtoull(tags_->Get(BASKET_CALLBACK_PARAMETER).c_str(), nullptr, 10));
        if (address == 0) throw ri::Exception("No basket of goods");

        // The callback may fill the basket parameters right now.
        const int result = reinterpret_cast<GetBasketOfGoodsCB>(address)();
        if (result != 0) throw ri::Exception("GetBasketOfGoods fail: [%d]", result);

        const int version = Number(payload);
        if (version != 1) throw ri::Exception("Version number unsupported: [%d]", version);
        for (const char* name : kHeader)
            if (!tags_->IsExistParams(name)) throw ri::Exception("no %s", name);

        // The header in the shape of an item: every value followed by ':'.
        return terminal_.SendMsg(ri::Format("OK:%d:%s:%s:%s:", Number(tags_->Get(kItems)),
                                            tags_->Get("BASKET/CURRENCY").c_str(), tags_->Get("BASKET/TOTAL").c_str(),
                                            tags_->Get("BASKET/SALE").c_str()));
    });
}

int CallerData::RequestBasketItem(const std::string& payload) {
    log_.Write("Basket of goods item request command");
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "RequestBasketItem: ", payload, LogMask::Text);
    return Serve(terminal_, log_, "Request Basket Item", [&] {
        // Request version and item number; further fields are not read.
        const auto fields = ri::Map::Explode(payload, ":");
        if (fields.size() < 2) throw ri::Exception("Invalid command: [%s]", payload.c_str());
        if (Number(fields[0]) > 2) throw ri::Exception("Basket of goods item version error: [%s]", fields[0].c_str());

        const int item = Number(fields[1]);
        const int count = tags_->IsExistParams(kItems) ? Number(tags_->Get(kItems)) : 0;
        if (item >= count) throw ri::Exception("Bad item number: [%ld] [%ld]", long(item), long(count));

        const std::string prefix = ItemPrefix(item);
        for (const char* key : kItemKeys)
            if (!tags_->IsExistParams(prefix + key)) throw ri::Exception("no %s%s", prefix.c_str(), key);
        auto text = [&](const char* key) { return tags_->Get(prefix + key); };
        auto number = [&](const char* key) { return Number(text(key)); };

        return terminal_.SendMsg(ri::Format("%s:%d:%s:%s:%d:%s:%d:%d:%lld:%lld:", "OK", number("VERSION"),
                                            text("PRODUCT_NAME").c_str(), text("COMMODITY_CODE").c_str(),
                                            number("DISPENSER_NUMBER"), text("MEASURE").c_str(), number("EXPONENTA"),
                                            number("QUANTITY"), static_cast<long long>(number("PRICE")),
                                            static_cast<long long>(number("AMOUNT"))));
    });
}

int CallerData::UpdateBasketItem(const std::string& payload) {
    log_.Write("Basket of goods item update command");
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "UpdateBasketItem: ", payload, LogMask::Text);
    return Serve(terminal_, log_, "Update Basket Item", [&] {
        // "<version>V<item>" and then the new values, each after a backslash.
        const auto fields = ri::Map::Explode(payload, "\\");
        if (fields.empty()) throw ri::Exception("Basket item parsing error: [%s]", payload.c_str());
        const auto head = ri::Map::Explode(fields[0], "V");
        if (head.size() != 2) throw ri::Exception("Command parsing error: [%s]", payload.c_str());

        const int version = Number(head[0]);
        const int item = Number(head[1]);
        if (version != 1) throw ri::Exception("Bad command version: [%d]", version);
        if (!tags_->IsExistParams(kItems)) throw ri::Exception("no BASKET/ITEMS");
        // The terminal's own numbering: an item number equal to the count
        // passes here and is then refused for want of its values.
        if (item > Number(tags_->Get(kItems))) throw ri::Exception("Bad item number: [%d]", item);

        const std::string prefix = ItemPrefix(item);
        if (!tags_->IsExistParams(prefix + "VERSION")) throw ri::Exception("no %sVERSION", prefix.c_str());
        const int itemVersion = Number(tags_->Get(prefix + "VERSION"));
        if (itemVersion != kUpdatableItemVersion)
            throw ri::Exception("Update basket item version error: [%d]", itemVersion);

        for (std::size_t i = 1; i < fields.size() && i <= std::size(kUpdatedKeys); ++i)
            tags_->Add(prefix + kUpdatedKeys[i - 1], fields[i], 0, Tags::TAG_RAW);

        // The description follows whatever status the item now holds, from
        // this update or an earlier one.
        const std::string_view description = DeclineTextOf(Number(tags_->Get(prefix + "DECLINED_STATUS")));
        tags_->Add(prefix + "RC_DESCRIPTION", std::string(description), 0, Tags::TAG_RAW);
        return terminal_.SendOk();
    });
}

int CallerData::PhoneNumber(const std::string& payload) {
    const std::string number = UpToZero(payload);
    tags_->Add("phone_number", number, int(number.size()), Tags::TAG_RAW);
    log_.Write("Processed phone number " + LogMask::Text(number));
    return terminal_.SendOk();
}

int CallerData::SendTotals(const std::string& payload) {
    log_.Write("Save totals in parameter \"day_totals\"");
    tags_->Add("day_totals", payload, int(payload.size()), Tags::TAG_RAW);
    return terminal_.SendOk();
}

int CallerData::SendCard(const std::string& payload) {
    log_.Write("Save card data");
    tags_->Parse(payload);
    return terminal_.SendOk();
}

int CallerData::PaymentGetData(const std::string& payload) {
    if (payload != "Tag29") return terminal_.SendMsg("");
    const std::string data = UpToZero(tags_->Get("payments_tag29_data"));
    return terminal_.SendMsg(data.substr(0, kTag29Max));
}

int CallerData::ProcessJsonData(const std::string& payload, std::size_t length) {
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
