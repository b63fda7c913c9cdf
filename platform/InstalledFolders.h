// Where an installed program keeps its files, following the file-system
// hierarchy. A program in <prefix>/bin has
//   its configuration in <etc>/orvan/,
//   its state (the files it keeps between runs) below <var>/lib/orvan/,
//   its logs in <var>/log/orvan/,
// where <etc> and <var> are /etc and /var for the prefixes /usr and /, else
// <prefix>/etc and <prefix>/var. That is the rule the installation lays the
// default configuration out by (cmake/OrvanInstallSteps.cmake), so
// "cmake --install --prefix DIR" and the packages both find their files.
#pragma once

#include <string>

namespace platform {

struct InstalledFolders {
    std::string config;  // each ends with "/"
    std::string state;
    std::string logs;

    // The folders of the program file given (an absolute path, as
    // ProgramFile() has it).
    static InstalledFolders ForProgram(const std::string& programFile);
};

// The root of the INI search's last places (its "it/" folder, then the root
// itself), ending with "/": /etc/orvan/ on Linux, the drive root C:/ on
// Windows.
std::string ConfigurationRoot();

}  // namespace platform
