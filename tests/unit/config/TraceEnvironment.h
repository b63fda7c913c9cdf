// The trace file every test of this program writes to.
#pragma once

#include <string>

std::string TraceFile();
