// The bank's terminal library is loaded by name through the system's library
// search path, which the loader reads once, when a program starts. So this
// program first puts its copy of libzelvan.so into its folder of copies (its
// trace "zelvan.log" then lands there too) and runs itself again as a child
// with that folder on LD_LIBRARY_PATH; each test copies the stand-in library
// it wants into the folder. The parent removes the folder at the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Program.h"
#include "ZelvanLibrary.h"

int main(int argc, char** argv) {
    if (!std::getenv("ORVAN_TEST_COPIES")) {
        testsupport::ZelvanLibraryPath();
        const char* inherited = std::getenv("LD_LIBRARY_PATH");
        testsupport::ProgramOptions options;
        options.env = {"LD_LIBRARY_PATH=" + testsupport::LibraryFolder() +
                           (inherited && *inherited ? std::string(":") + inherited : ""),
                       "ORVAN_TEST_COPIES=" + testsupport::CopiesFolder()};
        options.output = "-";
        std::vector<std::string> args{"/proc/self/exe"};
        args.insert(args.end(), argv + 1, argv + argc);
        testsupport::Program child(args, options);
        return child.Wait(24 * 3600 * 1000);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
