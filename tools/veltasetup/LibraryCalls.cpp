#include "LibraryCalls.h"

#include "orvan/Dorvix.h"
#include "platform/DynamicLibrary.h"

#include <cerrno>

namespace veltasetup {

namespace {

using ProcessOwFunction = int (*)(UserAuthInt*);
using FileProcessFunction = void (*)();

constexpr int kAdministrationMenu = 99;

// The library with both functions bound.
struct BoundLibrary {
    platform::DynamicLibrary library;
    ProcessOwFunction processOw = nullptr;
    FileProcessFunction fileProcess = nullptr;
};

Message Error(std::string text) { return {std::move(text), kErrorCaption, platform::MessageIcon::Error}; }

// Loads path and binds ProcessOw, then FileProcess; on failure the binding's
// message is added to messages and false is returned.
bool Bind(const std::string& path, BoundLibrary* bound, Messages* messages) {
    if (!bound->library.Open(path)) {
        messages->push_back(Error(Formatted("Can't load '%s'", path.c_str())));
        return false;
    }
    auto lookup = [&](const char* name) {
        void* symbol = bound->library.Symbol(name);
        if (!symbol) {
            // The loader keeps no error number for a missing symbol: report
            // the one for "no such entry".
            const unsigned long code = ENOENT;
            messages->push_back(
                Error(Formatted("Unable to load %s function! %x (%lu)", name, static_cast<unsigned>(code), code)));
        }
        return symbol;
    };
    bound->processOw = reinterpret_cast<ProcessOwFunction>(lookup("ProcessOw"));
    if (!bound->processOw)
        return false;
    bound->fileProcess = reinterpret_cast<FileProcessFunction>(lookup("FileProcess"));
    return bound->fileProcess != nullptr;
}

// Binds the library and makes the call; when the binding fails, its
// message is followed by the button's own (failure, with the path).
template <typename Call>
Messages CallBound(const std::string& libraryPath, const char* failure, Call call) {
    Messages messages;
    BoundLibrary bound;
    if (!Bind(libraryPath, &bound, &messages)) {
        messages.push_back(Error(Formatted(failure, libraryPath.c_str())));
        return messages;
    }
    call(bound);
    return messages;
}

}  // namespace

Messages RunAdministrationMenu(const std::string& libraryPath) {
    return CallBound(libraryPath, "Can't load specified library!(%s)", [](BoundLibrary& bound) {
        UserAuthInt record{};
        record.operType = kAdministrationMenu;
        bound.processOw(&record);
    });
}

Messages RunFileExchangeTest(const std::string& libraryPath) {
    return CallBound(libraryPath, "Can't load specified library! (%s)", [](BoundLibrary& bound) { bound.fileProcess(); });
}

}  // namespace veltasetup
