// Where a file named in the configuration lives.
#pragma once

#include <string>

namespace ri {
class Trace;
}

// An empty name stays empty; a name that holds "/" or "\" is used as it
// stands; any other name is put behind folder, or behind iniFolder (the
// configuration folder) when folder is empty. Each step is traced at Debug6
// as "GetPathFile: %s"; trace may be null.
std::string GetPathFile(const std::string& name, const std::string& folder, const std::string& iniFolder,
                        ri::Trace* trace);
