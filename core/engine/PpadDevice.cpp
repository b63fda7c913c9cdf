// Placeholder until this part of the engine lands: answers "ER".
#include "engine/Ppad.h"

// The payload is ignored; only the command's own name goes to NotServedYet, and its result is what
// this handler returns to the serving loop.
int PPAD::OpenDevice(const std::string&) {
    return NotServedYet("DEVICEOPEN:");
}

int PPAD::CloseDevice(const std::string&) {
    return NotServedYet("DEVICECLOSE:");
}

int PPAD::IoctlDevice(const std::string&) {
    return NotServedYet("IOCTL:");
}

int PPAD::ConnectDevice(const std::string&) {
    return NotServedYet("CONNECT:");
}

int PPAD::WriteDevice(const std::string&) {
    return NotServedYet("WRITE:");
}

// Like the other device commands, READ: takes nothing from the terminal's message here.
int PPAD::ReadDevice(const std::string&) {
    return NotServedYet("READ:");
}

int PPAD::DisconnectDevice(const std::string&) {
    return NotServedYet("DISCONNECT:");
}
