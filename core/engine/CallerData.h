// The basket of goods: "BHEADERGET:", "BITEMGET:" and "BITEMSET:". Keeps no
// state of its own; the basket lives in the caller's parameters.
#pragma once

#include <string>

class Logger;
class Tags;
class Terminal;

class BasketOfGoods {
public:
    BasketOfGoods(Terminal& terminal, Tags* const& tags, Logger& log) : terminal_(terminal), tags_(tags), log_(log) {}

    int RequestBasketHeader(const std::string& payload);
    int RequestBasketItem(const std::string& payload);
    int UpdateBasketItem(const std::string& payload);

private:
    Terminal& terminal_;
    Tags* const& tags_;
    Logger& log_;
};
