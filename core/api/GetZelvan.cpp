// The library's only export.
#include "api/ZelvanImpl.h"

extern "C" __attribute__((visibility("default"))) Zelvan* GetZelvan() {
    try {
        return new ZelvanImpl;
    } catch (...) {
        return nullptr;
    }
}
