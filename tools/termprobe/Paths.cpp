/*
 * Builds the PathMap the probe works with. The library path defaults to the file beside the
 * running program, and the registry store's installation key may replace it. The same key may also
 * move the four output files into its exchange folder. The operator-text character set is read
 * from zudorur.ini in the registry's ini folder.
 */
#include "Paths.h"

#include "Print.h"
#include "config/Registry.h"
#include "config/SettingsView.h"
#include "platform/ModulePath.h"
#include "platform/RegistryStore.h"

namespace termprobe {

void PathMap::AppendId(const std::string& id) {
    // Suffixes each output path in place, so a second call would stack a second copy of the id;
    // RunRecord's idAppended_ flag keeps it to one call per process.
    for (std::string* path : {&out_path, &out_path_ex, &out_path_dump, &out_path_fld}) *path += id;
}

std::string DefaultLibrary() {
    // Finds the running module by the address of this very function. The folder is everything
    // before the last slash, or "." when the path has none; for example "/opt/x/bin/termprobe"
    // gives "/opt/x/bin".
    std::string program = platform::ModuleFile(reinterpret_cast<const void*>(&DefaultLibrary));
    const auto slash = program.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : program.substr(0, slash);
    // The two macros sit beside the "/" literal, so they are joined with it at compile time into a
    // single relative suffix.
    return folder + "/" ORVAN_LIBRARY_BESIDE_PROGRAM ORVAN_DORVIX_LIBRARY;
}

PathMap ReadInstallation(const platform::RegistryStore& store, const std::string& defaultLibrary, std::FILE* out) {
    PathMap paths;
    paths.src_path = defaultLibrary;
    // An empty LocationPath counts as unset and keeps the default.
    if (auto location = store.GetString(Registry::Key, "LocationPath"); location && !location->empty()) {
        paths.src_path = *location;
        Print(out, "DLL from: " + paths.src_path + "\n");
    }
    if (auto exchange = store.GetString(Registry::Key, "ExchangePath")) {
        // An empty value means "./", and a missing trailing slash is added, so "/tmp/x" yields
        // "/tmp/x/output.dat". Without the key, PathMap's bare names stay, relative to the working
        // folder.
        std::string folder = exchange->empty() ? std::string("./") : *exchange;
        if (folder.back() != '/') folder += '/';
        paths.out_path = folder + "output.dat";
        paths.out_path_ex = folder + "output_ex.dat";
        paths.out_path_dump = folder + "output_ex.dmp";
        paths.out_path_fld = folder + "output_ex.txt";
    }
    return paths;
}

std::string OperatorTextCharset(const platform::RegistryStore& store) {
    return SettingsView::OperatorTextCharset(Registry(store).IniPath + "zudorur.ini");
}

}  // namespace termprobe
