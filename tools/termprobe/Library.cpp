/*
 * Loads the library under test and chooses one interface by the exports it offers, keeping the
 * chosen function pointers and mode for the rest of the program. Bind prefers the seven
 * handle-based exports, then ProcessOwFull, then ProcessOw. functions() and mode() carry a chosen
 * interface only after Bind has returned true.
 */
#include "Library.h"

#include "Print.h"
#include "platform/MessageLine.h"

namespace termprobe {

const char* ModeName(Mode mode) {
    switch (mode) {
        case Mode::Zelvan: return "Zelvan";
        case Mode::ProcessOwFull: return "ProcessOwFull";
        case Mode::ProcessOw: return "ProcessOw";
        case Mode::None: break;
    }
    return "";
}

bool BoundLibrary::Bind(const std::string& path, std::FILE* out) {
    if (!library_.Open(path)) {
        const platform::MessageLine box;
        box.Show("Unable to load library!", "ERROR");
        // What the loader said, for whoever sets up the installation.
        box.Show(library_.Error(), "termprobe");
        return false;
    }
    EntryPoints f;
    f.CreateZelvan = Lookup<decltype(f.CreateZelvan)>("CreateZelvan");
    f.DeleteZelvan = Lookup<decltype(f.DeleteZelvan)>("DeleteZelvan");
    f.ZelvanPresetTags = Lookup<decltype(f.ZelvanPresetTags)>("ZelvanPresetTags");
    f.ZelvanSet = Lookup<decltype(f.ZelvanSet)>("ZelvanSet");
    f.ZelvanGet = Lookup<decltype(f.ZelvanGet)>("ZelvanGet");
    f.ZelvanRun = Lookup<decltype(f.ZelvanRun)>("ZelvanRun");
    f.SwsZelvanRun = Lookup<decltype(f.SwsZelvanRun)>("SwsZelvanRun");
    // All seven must be present; a single missing export sends the library to the record calls.
    if (f.CreateZelvan && f.DeleteZelvan && f.ZelvanPresetTags && f.ZelvanSet && f.ZelvanGet && f.ZelvanRun &&
        f.SwsZelvanRun) {
        mode_ = Mode::Zelvan;
    } else {
        // Drops any handle-based pointers already found, so functions() never mixes two
        // interfaces.
        f = EntryPoints{};
        if ((f.ProcessOwFull = Lookup<decltype(f.ProcessOwFull)>("ProcessOwFull")))
            mode_ = Mode::ProcessOwFull;
        else if ((f.ProcessOw = Lookup<decltype(f.ProcessOw)>("ProcessOw")))
            mode_ = Mode::ProcessOw;
    }
    // Still None only when neither record call was exported either.
    if (mode_ == Mode::None) {
        Print(out, "No velta interfaces found...\n");
        return false;
    }
    // Looked up whatever the mode; it stays null when the library does not export it.
    f.Stop = Lookup<decltype(f.Stop)>("Stop");
    functions_ = f;
    Print(out, std::string("Use function: ") + ModeName(mode_) + "\n");
    return true;
}

}  // namespace termprobe
