// The terminal's bytes as the engine reads them during an operation: the
// frame reader (start byte, length, payload, NAK on garbage) and the command
// table with its handlers, fed from memory.
#include <cstddef>
#include <cstdint>

#include "support/FuzzEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Tags tags;
    fuzzing::FuzzEngine engine(&tags, {reinterpret_cast<const char*>(data), size});
    engine.Serve();
    return 0;
}
