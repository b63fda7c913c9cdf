#include "platform/DynamicLibrary.h"

#include "platform/windows/Win32Files.h"

#include <utility>

namespace platform {

namespace {

// The system's text for a loader error, on one line.
std::string LoaderErrorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n && text ? win32::Utf8(std::wstring_view(text, n)) : std::string();
    if (text)
        LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out.empty() ? "error " + std::to_string(error) : out + " (error " + std::to_string(error) + ")";
}

bool NamesFolder(const std::string& path) { return path.find_first_of("/\\:") != std::string::npos; }

}  // namespace

bool DynamicLibrary::Open(const std::string& path) {
    Close();
    if (path.empty()) {
        error_ = "empty library name";
        return false;
    }
    // A library named with its folder finds the libraries it needs beside
    // it first (as the RUNPATH of ours does on Linux); a bare name is
    // looked for where the system looks. A library that cannot be loaded is
    // reported here, never in a window of the system's.
    DWORD oldMode = 0;
    const bool quiet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    HMODULE module = nullptr;
    if (NamesFolder(path)) {
        const std::wstring given = win32::WidePath(path);
        std::wstring full(MAX_PATH, L'\0');
        DWORD n = GetFullPathNameW(given.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (n >= full.size()) {
            full.resize(n);
            n = GetFullPathNameW(given.c_str(), DWORD(full.size()), full.data(), nullptr);
        }
        full.resize(n < full.size() ? n : 0);
        module = LoadLibraryExW(full.empty() ? given.c_str() : full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    } else {
        module = LoadLibraryW(win32::Utf16(path).c_str());
    }
    const DWORD error = GetLastError();
    if (quiet)
        SetThreadErrorMode(oldMode, nullptr);
    if (!module) {
        error_ = path + ": " + LoaderErrorText(error);
        return false;
    }
    handle_ = module;
    error_.clear();
    return true;
}

void DynamicLibrary::Close() {
    if (handle_) {
        FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = nullptr;
    }
}

void* DynamicLibrary::Symbol(const std::string& name) const {
    if (!handle_) {
        error_ = "no library loaded";
        return nullptr;
    }
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name.c_str());
    if (!address) {
        error_ = "undefined symbol: " + name + ": " + LoaderErrorText(GetLastError());
        return nullptr;
    }
    return reinterpret_cast<void*>(address);
}

}  // namespace platform
