// A C++ cash register linked against libzelvan.so: one purchase of 10.00
// RUB through the API object of orvan/Zelvan.h. Prints the response code;
// exit 0 when the purchase was approved.
#include <cstdio>
#include <memory>
#include <string>

#include "orvan/Zelvan.h"

int main() {
    std::unique_ptr<Zelvan> api(GetZelvan());
    if (!api) {
        std::fputs("no API object\n", stderr);
        return 2;
    }
    api->Set("amount", "1000", -1, -1);
    api->Set("currency", "643", -1, -1);
    const int result = api->Run(1);
    char code[8] = {};
    const int length = api->Get("response_code", code, int(sizeof code) - 1, -1);
    const std::string text(code, length > 0 ? std::size_t(length) : 0);
    std::printf("result %d response code %s\n", result, text.c_str());
    return result == 0 && text == "000" ? 0 : 1;
}
