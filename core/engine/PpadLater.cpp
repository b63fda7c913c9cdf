// The last-operation guard, whose full behaviour (asking the operator,
// cancelling automatically, the terminal-id file) arrives later. Until then
// the mark is kept and nothing is cancelled.
#include "engine/Ppad.h"
#include "ri/File.h"

void PPAD::CheckJL() {}

int PPAD::CheckLastStatus() {
    trace_->Debug4("CheckLastStatus");
    return 0;
}

void PPAD::CancelLastOperation() {
    trace_->Debug4("CancelLastOperation");
}

void PPAD::MarkLastOperation(char state) {
    // One byte: 0x01 from "BEGINTR:", 0x00 from "ENDTR".
    ri::File::WriteFile(GetPathFile(lastOpFile_, registry_.WorkPath), std::string(1, state), std::ios::binary);
}
