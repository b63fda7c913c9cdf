// The console dialogs of /console: the two callback records handed to the
// library, whose functions show every menu, question, text entry, message
// and display line of an operation on the console and take the answers
// from the keyboard.
//
// The callbacks receive no context of their own, so the one ConsoleDialogs
// alive is reached through a process-wide pointer; one exists at a time.
// They run on the thread inside the library call and block it while they
// wait for the operator. Texts shown have card numbers masked.
#pragma once

#include <cstdio>
#include <string>

#include "Keyboard.h"
#include "orvan/DialogsApi.h"

namespace termprobe {

class ConsoleDialogs {
public:
    ConsoleDialogs(Keyboard& keyboard, std::FILE* out);
    ~ConsoleDialogs();
    ConsoleDialogs(const ConsoleDialogs&) = delete;
    ConsoleDialogs& operator=(const ConsoleDialogs&) = delete;

    const DialogsCBs& dialogs() const { return dialogs_; }
    const DialogsI344CBs& display() const { return display_; }

    // A record's address as the library reads it back: decimal text.
    static std::string AddressText(const void* record);

    // What the callbacks use.
    Keyboard& keyboard() { return keyboard_; }
    std::FILE* out() const { return out_; }

private:
    Keyboard& keyboard_;
    std::FILE* out_;
    DialogsCBs dialogs_{};
    DialogsI344CBs display_{};
};

}  // namespace termprobe
