/*
 * Runs a fixed script of "DLG_DIRECT" commands against a handle made through the bound library.
 * DialogDirectTest creates and owns the handle, presets its tags and sets DISABLE_LOG and SKIP_NAK
 * to "1". It then wraps the handle, the looked-up ZelvanRunCmd and ZelvanGet in a DirectSession,
 * which Script drives. Each step is one command, followed by reading a result tag where an answer
 * is needed. A nonzero command result becomes an exception that DialogDirectTest catches and
 * prints.
 */
#include "DialogDirect.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "Print.h"
#include "TagReader.h"

namespace termprobe {

namespace {

// Holds only copies of the handle and two function pointers; it neither creates nor deletes the
// handle, which DialogDirectTest owns.
class DirectSession {
public:
    DirectSession(ZelvanHandle handle, decltype(&::ZelvanRunCmd) runCmd, decltype(&::ZelvanGet) get)
        : handle_(handle), runCmd_(runCmd), get_(get) {}

    // One command; a failing one raises "DLG_DIRECT: <command>: [<result>]".
    void Command(const std::string& text) const {
        const int result = Try(text);
        if (result != 0)
            throw std::runtime_error("DLG_DIRECT: " + text + ": [" + std::to_string(result) + "]");
    }
    // Returns the library's result as it is, so a caller can retry a nonzero answer instead of
    // raising.
    int Try(const std::string& text) const { return runCmd_(handle_, "DLG_DIRECT", text.c_str(), -1); }
    std::string Tag(const char* name) const { return ReadTag(get_, handle_, name); }

private:
    ZelvanHandle handle_;
    decltype(&::ZelvanRunCmd) runCmd_;
    decltype(&::ZelvanGet) get_;
};

void Script(const DirectSession& session) {
    std::string input;
    for (;;) {
        session.Command("CLEAR");
        session.Command("MENU|Select Test|Input string|Show string|Another menu|Exit");
        // MENU_SELECT holds the chosen item as text: '0' to '3' index the four items in the MENU
        // command's order, and an empty answer or any other first character shows the menu again.
        const std::string choice = session.Tag("MENU_SELECT");
        if (choice.empty() || choice[0] < '0') continue;
        switch (choice[0]) {
            case '0':  // Input string
                session.Command("CLEAR");
                session.Command("WRITE|0|Input:");
                session.Command("READ|1|0|0|10|8");
                input = session.Tag("DATA_INPUT");
                break;
            case '1':  // Show string, until the operator presses Enter
                session.Command("CLEAR");
                session.Command("WRITE|0|Inputed:");
                session.Command("WRITE|1|" + input);
                session.Command("WRITE|3|Press ENTER ...");
                for (;;) {
                    // Retries READKEY until it returns 0, and only then reads KEY_INPUT; the outer
                    // loop repeats until that key text begins with ':'.
                    while (session.Try("READKEY|10") != 0) {}
                    const std::string key = session.Tag("KEY_INPUT");
                    if (!key.empty() && key[0] == ':') break;
                }
                break;
            case '2':  // Another menu; the choice is not used
                session.Command("CLEAR");
                session.Command("MENU|Another menu|Menu 1|Menu 2|Menu 3|Menu 4");
                break;
            case '3':  // Exit
                return;
            default:
                break;
        }
    }
}

}  // namespace

int DialogDirectTest(const BoundLibrary& library, std::FILE* out) {
    const EntryPoints& f = library.functions();
    const ZelvanHandle handle = f.CreateZelvan ? f.CreateZelvan() : nullptr;
    if (!handle) {
        Print(out, "ERROR: CreateZelvan fail\n");
        return -2;
    }
    // Calls DeleteZelvan on the handle on every return path, after the closing END below.
    const std::unique_ptr<void, decltype(f.DeleteZelvan)> owner(handle, f.DeleteZelvan);
    bool started = false;
    bool ended = false;
    // Not part of EntryPoints, so looked up here; a null result throws before started is set, so
    // the final END is never called through a null pointer.
    const auto runCmd = library.Lookup<decltype(&::ZelvanRunCmd)>("ZelvanRunCmd");
    try {
        if (!runCmd) throw std::runtime_error("ZelvanRunCmd");
        const DirectSession session(handle, runCmd, f.ZelvanGet);
        f.ZelvanPresetTags(handle, -1);
        f.ZelvanSet(handle, "DISABLE_LOG", "1", -1);
        f.ZelvanSet(handle, "SKIP_NAK", "1", -1);
        // Set before START runs, so a START that throws is still followed by END.
        started = true;
        session.Command("START");
        Script(session);
        session.Command("END");
        ended = true;
    } catch (const std::exception& e) {
        Print(out, std::string("ERROR: ") + e.what() + "\n");
    } catch (...) {
        Print(out, "ERROR: exception\n");
    }
    // A session that failed on the way is ended all the same, also one whose
    // "START" failed.
    if (started && !ended) runCmd(handle, "DLG_DIRECT", "END", -1);
    // The result is -2 whether the script finished or failed; only the printed lines tell the two
    // apart.
    return -2;
}

}  // namespace termprobe
