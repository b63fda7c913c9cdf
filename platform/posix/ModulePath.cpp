#include "platform/ModulePath.h"

#include <dlfcn.h>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

std::string ModuleFile(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname)
        return {};
    // A program's own entry comes back as given on the command line; resolve
    // it so callers always get an absolute path.
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved))
        return resolved;
    return info.dli_fname;
}

std::string ProgramFile() {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

}  // namespace platform
