// The direct-dialog test: instead of a card operation, a fixed script of
// direct-dialog commands ("DLG_DIRECT") that drives the terminal's screen
// from the cash register: a main menu, a text entry, showing the text back
// and a second menu, until the operator chooses "Exit".
#pragma once

#include <cstdio>

#include "Library.h"

namespace termprobe {

// One test run; its result is always -2. Failures are printed to out as
// "ERROR: " lines; "END" follows every "START" that was tried.
int DialogDirectTest(const BoundLibrary& library, std::FILE* out);

}  // namespace termprobe
