// The engine as the fuzz targets drive it: built without reading any
// installation, its folders in a throw-away folder of the process, the
// trace at its most verbose level so that every masking and dump runs, and
// the caller's dialog and display callbacks answering at once.
#pragma once

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "MemoryLink.h"
#include "engine/Ppad.h"
#include "log/Trace.h"
#include "platform/FileFacts.h"
#include "platform/RegistryStore.h"

namespace fuzzing {

// The process's folder for everything the targets write: made on first
// use, removed when the process ends.
inline const std::string& Folder() {
    struct Made {
        std::string path;
        // Below ORVAN_FUZZ_FILES when set (scripts/fuzz.sh gives a folder in
        // memory: the targets write files on every run), else in /tmp.
        Made() : path(platform::MakeUniqueFolder(Parent() + "/orvan-fuzz-")) {
            if (path.empty()) throw std::runtime_error("no folder for the fuzz run");
            path += "/";
            // Every line is formatted and masked, and thrown away.
            ri::Trace::Get("/dev/null", ri::Trace::LEVEL_DEBUG6, ri::Trace::LEVEL_ERROR);
        }
        static std::string Parent() {
            const char* parent = std::getenv("ORVAN_FUZZ_FILES");
            return parent && *parent ? parent : "/tmp";
        }
        ~Made() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Made folder;
    return folder.path;
}

namespace callbacks {
inline int Menu(const char*, const char** items, unsigned short count, unsigned, void*) {
    return count > 0 && items[0] ? 1 : 0;
}
inline int YesNo(const char*, const char*, unsigned, void*) { return 1; }
inline int Warning(const char*, unsigned, void*) { return 0; }
inline int Info(const char*, void*) { return 0; }
inline int Status(const char*, void*) { return 0; }
inline int StringEdit(const char*, const char* initial, char* buffer, unsigned size, const char*, const char*,
                      unsigned, void*) {
    if (size == 0) return -1;
    std::strncpy(buffer, initial ? initial : "", size - 1);
    buffer[size - 1] = '\0';
    return 0;
}
inline int OpenWindow() { return 0; }
inline int ClearWindow() { return 0; }
inline int DisplayLine(const char* text, unsigned, unsigned, unsigned) { return text ? 0 : -1; }
inline int ClearLine(unsigned) { return 0; }
inline int KeyRequest(unsigned) { return 13; }
}  // namespace callbacks

inline const DialogsCBs kDialogs{sizeof(DialogsCBs), 0, callbacks::Menu, callbacks::YesNo, callbacks::Warning,
                                 callbacks::Info, callbacks::Status, callbacks::StringEdit};
inline const DialogsI344CBs kDisplay{sizeof(DialogsI344CBs), callbacks::OpenWindow, callbacks::ClearWindow,
                                     callbacks::DisplayLine, callbacks::ClearLine, callbacks::KeyRequest};

inline Registry FolderPaths() {
    Registry paths(platform::RegistryStore(Folder() + "no-registry.ini"));
    paths.IniPath = paths.WorkPath = paths.ExchangePath = Folder();
    return paths;
}

class FuzzEngine : public PPAD {
public:
    // The terminal's bytes come from input; the engine writes its result
    // files into the folder.
    explicit FuzzEngine(Tags* tags, std::string_view input = {}) : PPAD(tags, FolderPaths()) {
        settings_["OUTPUT_FILE"] = Folder() + "output.txt";
        settings_["VAR_ENV_FILE"] = Folder() + "env.txt";
        settings_["TIMEOUT"] = "10";
        settings_["PPAD_IDLE_TO"] = "1000";
        // The last-operation mark is flushed to disk on every change: slow, and
        // not what is looked for here.
        settings_["NO_CHECK_LAST_OP"] = "1";
        // What would reach the operation log is masked for the trace as well;
        // the log itself would fill the disk.
        log_.Stop();
        dialog_.SetDialogs(&kDialogs, &kDisplay);
        link_.Attach(std::make_unique<MemoryLink>(input));
    }

    // The command loop of an operation on what the terminal sent: frames are
    // read by the engine's own reader and every command is dispatched,
    // except those that would reach past this process (device channels open
    // sockets and serial lines where the terminal says) or write files where
    // the terminal names them.
    void Serve() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (link_.IsConnected() && !link_.Line()->PeerClosed() && std::chrono::steady_clock::now() < until) {
            const std::string message = link_.WaitMessage(10, 1, until);
            if (message.size() <= 3 || !Allowed(message)) continue;
            if (ProcessCommand(message) == -3) break;
        }
    }

    int I344Process(const std::string& payload) { return exchange_.I344Process(payload); }
    int RequestBasketHeader(const std::string& payload) { return callerData_.RequestBasketHeader(payload); }
    int RequestBasketItem(const std::string& payload) { return callerData_.RequestBasketItem(payload); }
    int UpdateBasketItem(const std::string& payload) { return callerData_.UpdateBasketItem(payload); }

private:
    static bool Allowed(std::string_view message) {
        for (std::string_view refused : {"DEVICEOPEN:", "CONNECT:", "GETFILE:", "PUTFILE:", "PUTBIGFILE:"})
            if (message.substr(0, refused.size()) == refused) return false;
        return true;
    }
};

// The input as a file of the folder, for the readers that take a path.
inline std::string InputFile(const std::string& name, std::string_view bytes) {
    const std::string file = Folder() + name;
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    return file;
}

// Splits the input at the first occurrence of separator: the part before
// and the part after (all of it before when there is none).
inline std::pair<std::string_view, std::string_view> SplitAt(std::string_view input, std::string_view separator) {
    const auto at = input.find(separator);
    if (at == std::string_view::npos) return {input, {}};
    return {input.substr(0, at), input.substr(at + separator.size())};
}

// Calls line(text) for each line of the text, at most limit of them.
template <class Line>
void ForEachLine(std::string_view text, int limit, Line&& line) {
    for (int n = 0; n < limit && !text.empty(); ++n) {
        const auto [first, rest] = SplitAt(text, "\n");
        line(first);
        text = rest;
    }
}

}  // namespace fuzzing

// Each target (one source file) that includes this header makes the folder
// and registers the trace before anything else can ask for a trace.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::Folder();
    return 0;
}
