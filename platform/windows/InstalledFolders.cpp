#include "platform/InstalledFolders.h"

#include <filesystem>

namespace platform {

// A Windows program keeps its files in its own folder.
InstalledFolders InstalledFolders::ForProgram(const std::string& programFile) {
    const std::string folder = std::filesystem::path(programFile).parent_path().generic_string() + "/";
    return {folder, folder, folder};
}

std::string ConfigurationRoot() { return "C:/"; }

}  // namespace platform
