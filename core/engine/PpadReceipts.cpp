// Placeholder until this part of the engine lands: answers "ER".
#include "engine/Ppad.h"

// Each of these five handlers answers its command through NotServedYet, passing the prefix it is
// registered under.
int PPAD::PrintMessage(const std::string&) {
    return NotServedYet("PRINT:");
}

int PPAD::PrintOperation(const std::string&) {
    return NotServedYet("OPDET:");
}

int PPAD::PrintRQ(const std::string&) {
    return NotServedYet("PRINTRQ:");
}

int PPAD::SpecialResult(const std::string&) {
    return NotServedYet("SPRESULT:");
}

int PPAD::TraceMessage(const std::string&) {
    return NotServedYet("TRACE:");
}

// Does nothing, whatever count is passed.
void PPAD::PrintInitInfo(int) {

}

std::string PPAD::FormatPAN(const std::string&) {
    return {};
}

// Both outputs are emptied for every input, so callers always get an empty card number and expiry.
void PPAD::GetPanExpDate(const std::string&, std::string& pan, std::string& expiry) {
    pan.clear();
    expiry.clear();
}
