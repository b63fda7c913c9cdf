// The settings table ("zudorur.ini") and the operation and response-code
// tables: the same key=value reader with a different keeper each, and the
// lookups the engine makes on them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/Settings.h"
#include "support/FuzzEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string file = fuzzing::InputFile("table.ini", {reinterpret_cast<const char*>(data), size});

    Cashreq settings;
    settings.SetFile(file);
    for (const auto& [key, value] : settings.Items()) {
        settings.IsExist(key);
        settings.GetLong(key);
        settings.GetChar(key);
    }
    settings.GetInt("TIMEOUT");

    Operations operations;
    operations.SetFile(file);
    for (const auto& [number, op] : operations.Items()) {
        operations.GetType(number);
        operations.GetNameByInd(op.owInd);
    }
    operations.GetName(2);

    RcConv conv;
    conv.SetFile(file);
    RcResult result;
    result.SetFile(file);
    for (int code : {0, 1, 5, 999, -1}) {
        (void)conv[code];
        result.Get(code);
    }

    OpsTIDConv tid;
    tid.SetFile(file);
    for (const auto& [key, value] : settings.Items())
        if (tid.IsExist(key)) (void)tid[key];
    return 0;
}
