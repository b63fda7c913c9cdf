// The basket of goods: the caller's basket parameters (one "NAME=value" a
// line, up to a line "--") and then the terminal's basket commands, one a
// line: "BHEADERGET:", "BITEMGET:" and "BITEMSET:" with their fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "orvan/BasketApi.h"
#include "ri/Format.h"
#include "support/FuzzEngine.h"

namespace {

int Basket() { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto [parameters, commands] = fuzzing::SplitAt(input, "\n--\n");

    Tags tags;
    fuzzing::ForEachLine(parameters, 1000, [&tags](std::string_view line) {
        const auto [name, value] = fuzzing::SplitAt(line, "=");
        if (!name.empty()) tags.Add(std::string(name), std::string(value), int(value.size()), Tags::TAG_RAW);
    });
    // The callback's address is the caller's own pointer, never input.
    tags.Add(BASKET_CALLBACK_PARAMETER,
             ri::Format("%llu", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&Basket))), 0,
             Tags::TAG_RAW);

    fuzzing::FuzzEngine engine(&tags);
    fuzzing::ForEachLine(commands, 1000, [&engine](std::string_view line) {
        const auto [command, payload] = fuzzing::SplitAt(line, ":");
        const std::string fields(payload);
        if (command == "BHEADERGET") engine.RequestBasketHeader(fields);
        else if (command == "BITEMGET") engine.RequestBasketItem(fields);
        else if (command == "BITEMSET") engine.UpdateBasketItem(fields);
    });
    return 0;
}
