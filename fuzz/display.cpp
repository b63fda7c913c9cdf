// The display stream of "I344:": records that clear and write lines, ask
// for a key, and the extended sequences with their escaped bytes, drawn
// through the caller's display callbacks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/FuzzEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Tags tags;
    fuzzing::FuzzEngine engine(&tags);
    engine.I344Process(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
