// Placeholder until this part of the engine lands: answers "ER".
#include "engine/Ppad.h"

int PPAD::MifareProcess(const std::string&) {
    return NotServedYet("MF:");
}
