// The file of the module (shared library or program) that holds a given
// address, found with dladdr: the stand-in for the own-module path.
#pragma once

#include <string>

namespace platform {

// Full path of the module that contains address; empty when unknown.
std::string ModuleFile(const void* address);

// Full path of the running program (/proc/self/exe); empty when unknown.
std::string ProgramFile();

}  // namespace platform
