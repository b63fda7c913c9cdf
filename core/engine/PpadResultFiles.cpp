// Placeholder until this part of the engine lands: answers "ER".
#include "engine/Ppad.h"

void PPAD::SaveOutputFile() {

}

void PPAD::SaveVarEnv() {

}

void PPAD::formatAmount(const std::string&, std::string& out) {
    out = "000000000000";
}
