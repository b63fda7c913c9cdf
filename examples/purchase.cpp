// The smallest honest cash-register integration: load libzelvan.so, make an
// API object, set the amount and currency, run a purchase (operation 1) and
// print what the terminal answered.
//
//   purchase [AMOUNT_IN_MINOR_UNITS [CURRENCY [LIBRARY]]]
//
// The library is looked up beside this program (../lib/libzelvan.so.2) unless
// a path is given. The installation (folders, "zudorur.ini") comes from the
// registry store named by ORVAN_REGISTRY (default /etc/orvan/registry.ini).
//
// Exit status: 0 when the purchase was approved, 1 when it was not, 2 for a
// usage error or when the library cannot be used.
#include <dlfcn.h>
#include <libgen.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "orvan/Version.h"
#include "orvan/Zelvan.h"

namespace {

void Usage(std::FILE* out) {
    std::fputs("usage: purchase [AMOUNT [CURRENCY [LIBRARY]]]\n"
               "Runs one card purchase through libzelvan.so and prints the result.\n"
               "  AMOUNT    in minor units, 1 to 12 digits (default 1000, that is 10.00)\n"
               "  CURRENCY  three-digit numeric currency code (default 643)\n"
               "  LIBRARY   path of libzelvan.so.N (default: ../lib/libzelvan.so.N beside\n"
               "            this program)\n",
               out);
}

// Decimal digits only, between shortest and longest of them.
bool IsDigits(const std::string& text, std::size_t shortest, std::size_t longest) {
    return text.size() >= shortest && text.size() <= longest &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

std::string LibraryBesideProgram() {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // The library's SONAME file, which its run-time package installs (the
    // plain libzelvan.so is only for linking).
    const std::string name = "libzelvan.so." + std::to_string(ORVAN_VERSION_MAJOR);
    if (n <= 0) return name;
    return std::string(dirname(self)) + "/../lib/" + name;
}

// A tag as text; empty when it is not set.
std::string Tag(Zelvan& api, const char* name) {
    const int size = api.Get(name, static_cast<char*>(nullptr), 0, -1);  // the size a buffer needs
    if (size <= 1) return {};
    std::string value(std::size_t(size), '\0');
    const int n = api.Get(name, value.data(), size, -1);
    value.resize(n > 0 ? std::size_t(n) : 0);
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    const std::string amount = argc > 1 ? argv[1] : "1000";
    const std::string currency = argc > 2 ? argv[2] : "643";
    if (argc > 4 || !IsDigits(amount, 1, 12) || !IsDigits(currency, 3, 3)) {
        Usage(stderr);
        return 2;
    }
    const std::string library = argc > 3 ? argv[3] : LibraryBesideProgram();

    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "cannot load %s: %s\n", library.c_str(), dlerror());
        return 2;
    }
    auto getZelvan = reinterpret_cast<GetZelvan_t>(dlsym(handle, "GetZelvan"));
    if (!getZelvan) {
        std::fprintf(stderr, "%s has no GetZelvan\n", library.c_str());
        return 2;
    }

    std::unique_ptr<Zelvan> api(getZelvan());
    api->Set("amount", amount.c_str(), -1, -1);
    api->Set("currency", currency.c_str(), -1, -1);

    const int result = api->Run(1);

    std::printf("result:        %d\n", result);
    std::printf("response code: %s\n", Tag(*api, "response_code").c_str());
    std::printf("message:       %s\n", Tag(*api, "text_message").c_str());
    std::printf("RRN:           %s\n", Tag(*api, "rrn").c_str());
    std::printf("auth code:     %s\n", Tag(*api, "auth_code").c_str());
    std::printf("card:          %s\n", Tag(*api, "pan").c_str());
    const std::string slip = Tag(*api, "slip");
    std::printf("receipt:\n%s\n", slip.empty() ? "(none)" : slip.c_str());

    api.reset();
    // The library stays loaded until the process ends, as callers keep it.
    return result == 0 ? 0 : 1;
}
