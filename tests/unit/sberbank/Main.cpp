// The bank's terminal library is loaded by name through the system's library
// search path, which the loader reads once, when a program starts. So this
// program first makes a folder of its own, puts a copy of libzelvan.so into
// it (its trace "zelvan.log" then lands there too), and runs itself again as
// a child with that folder on LD_LIBRARY_PATH; each test copies the stand-in
// library it wants into the folder. The parent removes the folder at the end.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TempDir.h"

namespace {

constexpr const char* kChildMark = "ORVAN_SBERBANK_TEST_FOLDER";

int RunChild(char** argv) {
    testsupport::TempDir folder;
    std::filesystem::copy_file(ZELVAN_LIBRARY, folder / "libzelvan.so");
    const char* inherited = std::getenv("LD_LIBRARY_PATH");
    const std::string path = folder.path().string() + (inherited && *inherited ? std::string(":") + inherited : "");
    setenv("LD_LIBRARY_PATH", path.c_str(), 1);
    setenv(kChildMark, folder.path().c_str(), 1);
    const pid_t child = fork();
    if (child == 0) {
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv(kChildMark)) return RunChild(argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
