// Placeholder until this part of the engine lands: answers "ER".
#include "engine/Ppad.h"

int PPAD::DialogRequest(const std::string&) {
    return NotServedYet("DIALOGRQ:");
}

int PPAD::DialogResponse(const std::string&) {
    return NotServedYet("DIALOGRES:");
}

int PPAD::I344Process(const std::string&) {
    return NotServedYet("I344:");
}
