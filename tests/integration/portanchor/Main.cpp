// Runs the tests under umockdev's preload library, which makes libudev in
// this process (and in the programs it starts) read the mocked devices.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || std::string(preload).find("libumockdev-preload") == std::string::npos) {
        std::string value = "libumockdev-preload.so.0";
        if (preload && *preload)
            value += std::string(":") + preload;
        setenv("LD_PRELOAD", value.c_str(), 1);
        // A sanitizer runtime wants to be loaded first; here the preload
        // library comes first on purpose.
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::string options = asan ? std::string(asan) + ":" : std::string();
        setenv("ASAN_OPTIONS", (options + "verify_asan_link_order=0").c_str(), 1);
        execv("/proc/self/exe", argv);
        return 127;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
