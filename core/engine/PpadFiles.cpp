// Placeholder until this part of the engine lands: answers "ER".
#include "engine/Ppad.h"

int PPAD::SendFile(const std::string&) {
    return NotServedYet("GETFILE:");
}

int PPAD::ReceiveFile(const std::string&) {
    return NotServedYet("PUTFILE:");
}

int PPAD::ReceiveBigFile(const std::string&) {
    return NotServedYet("PUTBIGFILE:");
}

int PPAD::TMSIDRequest() {
    return NotServedYet("TMSID:");
}

int PPAD::TMSSCRIPTRequest() {
    return NotServedYet("TMSSCRIPT:");
}
