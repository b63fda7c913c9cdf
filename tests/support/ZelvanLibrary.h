// libzelvan.so loaded with dlopen once for the whole program, as a cash
// register keeps it; the factory GetZelvan of it.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "orvan/Zelvan.h"

namespace testsupport {

inline GetZelvan_t ZelvanFactory() {
    static GetZelvan_t factory = [] {
        void* handle = dlopen(ZELVAN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        auto symbol = reinterpret_cast<GetZelvan_t>(dlsym(handle, "GetZelvan"));
        if (!symbol) throw std::runtime_error("no GetZelvan");
        return symbol;
    }();
    return factory;
}

}  // namespace testsupport
