// The two buttons that call into the library named in the first field: the
// terminal's administrative menu (ProcessOw with operation 99) and the
// library's own file-exchange test (FileProcess). Both need both functions:
// a library without FileProcess serves neither button.
#pragma once

#include <string>

#include "Message.h"

namespace veltasetup {

// Loads the library, runs ProcessOw with a zeroed record of operation 99,
// unloads it. Returns the messages to show, in order (none on success; the
// operation's own result is not shown).
Messages RunAdministrationMenu(const std::string& libraryPath);

// Loads the library, calls FileProcess, unloads it.
Messages RunFileExchangeTest(const std::string& libraryPath);

}  // namespace veltasetup
