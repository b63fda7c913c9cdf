// The client's text-mode dialog layer: everything it shows the operator, on
// the terminal it runs on. Its operations (init, close, console output,
// status, warning, error, information, yes/no, menu, text entry, the
// terminal's display window, keys) are those of the terminal dialogs library
// (libdialogs.so), linked into the program: the same ncurses console on the
// controlling terminal, the same keys and the same answers, and at once the
// answers of an absent operator when there is no terminal.
//
// The client's own messages go through TextMode; the engine of each session
// shows the terminal's dialog requests through its own dialog front end,
// attached to the same layer. With NODIALOGS the layer is not set up at all
// and every dialog is skipped.
#pragma once

#include <string>

#include "dialogs/Dialog.h"

namespace zelvancon {

// The layer's operations, for the engine's dialog front end.
const Dialog::LibraryFunctions& TextModeFunctions();

class TextMode {
public:
    TextMode() = default;
    // Gives the terminal back when RestoreScreen was not called.
    ~TextMode();
    TextMode(const TextMode&) = delete;
    TextMode& operator=(const TextMode&) = delete;

    // InitTextMode: takes the terminal unless enabled is false. timeout (in
    // milliseconds) bounds every dialog. False when the layer cannot be set up.
    bool InitTextMode(bool enabled, long timeout);
    // Gives the terminal back as it was found.
    void RestoreScreen();

    // Sets the engine's dialog front end up on this layer; the result of its
    // Init. Its RestoreScreen pairs with that Init.
    int Attach(Dialog& dialog) const;

    void Status(const std::string& text);
    void Error(const std::string& text);
    void Info(const std::string& text);
    // Shown until a key or for at most timeout milliseconds.
    void Warning(const std::string& text, long timeout);
    // 1 for yes; 0 for no, and when nobody answered.
    int YesNo(const std::string& question);

private:
    Dialog dialog_;
    bool enabled_ = false;
    bool up_ = false;
    long timeout_ = 0;
};

}  // namespace zelvancon
