#include "platform/ModulePath.h"

#include "platform/windows/Win32Files.h"

namespace platform {

namespace {

// The file a loaded module came from, with forward slashes as every path of
// the system is spelled; empty when unknown.
std::string FileOfModule(HMODULE module) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, name.data(), DWORD(name.size()));
        if (n == 0)
            return {};
        // A name cut at the buffer's end fills it whole.
        if (n < name.size()) {
            name.resize(n);
            return win32::SlashedPath(name);
        }
        if (name.size() >= 32768)
            return {};
        name.resize(name.size() * 2);
    }
}

}  // namespace

std::string ModuleFile(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return {};
    return FileOfModule(module);
}

std::string ProgramFile() { return FileOfModule(nullptr); }

}  // namespace platform
