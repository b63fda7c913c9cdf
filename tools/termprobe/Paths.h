// Where termprobe finds the library under test and writes its files.
#pragma once

#include <cstdio>
#include <string>

namespace platform {
class RegistryStore;
}

namespace termprobe {

struct PathMap {
    std::string src_path;       // the library under test
    std::string out_path = "output.dat";
    std::string out_path_ex = "output_ex.dat";
    std::string out_path_dump = "output_ex.dmp";  // named, never written
    std::string out_path_fld = "output_ex.txt";

    // Appends the register's identifier to the four output paths.
    void AppendId(const std::string& id);
};

// libdorvix.so in the library folder of the installation the program runs
// from (bin/ and lib/ side by side).
std::string DefaultLibrary();

// The paths from the installation key of the registry store: LocationPath,
// when set, names the library ("DLL from: " and the path are printed to
// out); ExchangePath, when present, is the folder of the output files (an
// empty value: the current folder).
PathMap ReadInstallation(const platform::RegistryStore& store, const std::string& defaultLibrary, std::FILE* out);

// The character set the library hands the operator's texts over in, by the
// installation's main settings ("UTF-8" or "CP1251").
std::string OperatorTextCharset(const platform::RegistryStore& store);

}  // namespace termprobe
