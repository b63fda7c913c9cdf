/*
 * Loads a shared library with dlopen and finds its symbols with dlsym, keeping the loader's last
 * message in error_ when either fails.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

namespace {

// dlerror gives null when no error is pending; the fallback text is used then.
std::string LastLoaderError(const char* fallback) {
    const char* text = dlerror();
    return text ? text : fallback;
}

}  // namespace

bool DynamicLibrary::Open(const std::string& path) {
    // Any library opened earlier is released first, so one object holds at most one handle.
    Close();
    if (path.empty()) {
        error_ = "empty library name";
        return false;
    }
    // Clears any stale loader error so the message read after a failure belongs to this call.
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here rather than at first use.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        error_ = LastLoaderError("cannot load library");
        return false;
    }
    error_.clear();
    return true;
}

void DynamicLibrary::Close() {
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* DynamicLibrary::Symbol(const std::string& name) const {
    if (!handle_) {
        error_ = "no library loaded";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(handle_, name.c_str());
    if (!address) {
        error_ = LastLoaderError("symbol not found");
        return nullptr;
    }
    return address;
}

}  // namespace platform
