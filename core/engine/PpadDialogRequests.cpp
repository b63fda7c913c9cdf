// Placeholder until this part of the engine lands: answers "ER".
#include "engine/Ppad.h"

// Each handler in this file ignores its payload and returns whatever NotServedYet gives for the
// command's name.
int PPAD::StatusMessage(const std::string&) {
    return NotServedYet("STATUS:");
}

int PPAD::Warning(const std::string&) {
    return NotServedYet("WARNING:");
}

// Nothing here changes phase_, which the header says follows the terminal's INFO: codes, so the
// phase that Stop answers from stays as it was.
int PPAD::Info(const std::string&) {
    return NotServedYet("INFO:");
}

int PPAD::YesNoRequest(const std::string&) {
    return NotServedYet("YESNO:");
}

int PPAD::MenuRequest(const std::string&) {
    return NotServedYet("MENU:");
}

int PPAD::DataRequest(const std::string&) {
    return NotServedYet("DATAENTRY:");
}

int PPAD::AmountRequest(const std::string&) {
    return NotServedYet("AMOUNTENTRY:");
}

int PPAD::PhoneNumber(const std::string&) {
    return NotServedYet("PHONENUMBER:");
}

int PPAD::SendTotals(const std::string&) {
    return NotServedYet("SEND_TOTALS:");
}

int PPAD::SendCard(const std::string&) {
    return NotServedYet("SEND_CARD:");
}

int PPAD::PaymentGetData(const std::string&) {
    return NotServedYet("PAYMENTSGET:");
}

// The size argument is unused too, so DATAJSON: gets the same answer whatever its length.
int PPAD::ProcessJsonData(const std::string&, std::size_t) {
    return NotServedYet("DATAJSON:");
}
