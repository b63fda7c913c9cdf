/*
 * Builds the path of a file named in the configuration from its name, a folder and the
 * configuration folder, tracing the name first and then the result, except when the name is empty
 * or the configuration folder is used.
 */
#include "config/PathFile.h"

#include "log/Trace.h"

std::string GetPathFile(const std::string& name, const std::string& folder, const std::string& iniFolder,
                        ri::Trace* trace) {
    auto traced = [trace](const std::string& text) {
        if (trace) trace->Debug6("GetPathFile: %s", text.c_str());
        return text;
    };
    traced(name);
    if (name.empty()) return {};
    if (name.find_first_of("\\/") != std::string::npos) return traced(name);
    if (folder.empty()) return iniFolder + name;
    return traced(folder + name);
}
