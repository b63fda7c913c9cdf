/*
 * Derives the configuration, state and log folders from where the program is installed. The folder
 * above the program's own folder is the prefix, and /usr, the root or no prefix map to the system
 * folders.
 */
#include "platform/InstalledFolders.h"

#include <filesystem>

namespace platform {

InstalledFolders InstalledFolders::ForProgram(const std::string& programFile) {
    namespace fs = std::filesystem;
    // For example, /opt/x/bin/prog gives prefix /opt/x and so /opt/x/etc, while /usr/bin/prog
    // gives /etc.
    const fs::path prefix = fs::path(programFile).lexically_normal().parent_path().parent_path();
    const bool system = prefix == "/usr" || prefix == "/" || prefix.empty();
    const std::string etc = system ? "/etc" : (prefix / "etc").string();
    const std::string var = system ? "/var" : (prefix / "var").string();
    return {etc + "/orvan/", var + "/lib/orvan/", var + "/log/orvan/"};
}

std::string ConfigurationRoot() { return "/etc/orvan/"; }

}  // namespace platform
