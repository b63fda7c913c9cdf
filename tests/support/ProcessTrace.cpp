// Built into every test program (see orvan_test): the program's trace goes
// into a folder of its own before the first test.
#include "ProcessTrace.h"
