// Placeholder until this part of the engine lands: answers "ER".
#include "engine/Ppad.h"

int PPAD::RequestBasketHeader(const std::string&) {
    return NotServedYet("BHEADERGET:");
}

int PPAD::RequestBasketItem(const std::string&) {
    return NotServedYet("BITEMGET:");
}

int PPAD::UpdateBasketItem(const std::string&) {
    return NotServedYet("BITEMSET:");
}
