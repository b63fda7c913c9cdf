// The caller's data that the terminal reads or fills in during an operation,
// all of it kept in the caller's parameters (the tags), none in here: the
// basket of goods ("BHEADERGET:", "BITEMGET:", "BITEMSET:"), a phone number
// ("PHONENUMBER:"), the day's totals ("SEND_TOTALS:"), card data
// ("SEND_CARD:"), the payment data stored for the terminal ("PAYMENTSGET:")
// and data handed to the caller's callback ("DATAJSON:").
#pragma once

#include <cstddef>
#include <map>
#include <string>

class Logger;
class Tags;
class Terminal;
namespace ri {
class Trace;
}  // namespace ri

class CallerData {
public:
    // tags is the session's current tag set (swapped by a cancellation);
    // callbacks are the caller's registered callbacks.
    CallerData(Terminal& terminal, Tags* const& tags, const std::map<int, void*>& callbacks, Logger& log,
               ri::Trace* trace)
        : terminal_(terminal), tags_(tags), callbacks_(callbacks), log_(log), trace_(trace) {}

    int RequestBasketHeader(const std::string& payload);
    int RequestBasketItem(const std::string& payload);
    int UpdateBasketItem(const std::string& payload);
    int PhoneNumber(const std::string& payload);
    int SendTotals(const std::string& payload);
    int SendCard(const std::string& payload);
    int PaymentGetData(const std::string& payload);
    int ProcessJsonData(const std::string& payload, std::size_t length);

private:
    Terminal& terminal_;
    Tags* const& tags_;
    const std::map<int, void*>& callbacks_;
    Logger& log_;
    ri::Trace* trace_;
};
