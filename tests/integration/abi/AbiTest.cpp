// The shipped libraries keep the binary interface of their baseline in abi/
// (functions, types, the slot order of the virtual operations of
// orvan/Zelvan.h), so that a change that needs a new SONAME cannot slip in;
// and each exports exactly the symbols its package's symbols file lists.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "ElfSymbols.h"
#include "Program.h"
#include "TempDir.h"

namespace {

using testsupport::TempDir;

struct Library {
    const char* file;     // in the build's library folder
    const char* symbols;  // the symbols file of its package
};
const std::vector<Library> kLibraries{ABI_LIBRARIES};

class Abi : public ::testing::TestWithParam<Library> {};

TEST_P(Abi, IsTheBaselines) {
#ifdef ABI_NOT_COMPARABLE
    GTEST_SKIP() << ABI_NOT_COMPARABLE;
#endif
    const std::string file = GetParam().file;
    const std::string baseline = std::string(ABI_DIR) + "/" + file.substr(0, file.size() - 3) + ".abi";
    int code = 0;
    const std::string report =
        testsupport::Output({ABIDIFF_EXE, "--no-show-locs", "--headers-dir2", ABI_HEADERS, "--drop-private-types",
                             baseline, std::string(LIBRARY_DIR) + "/" + file},
                            &code);
    // 0: the same interface; any change is reported (4, and 8 when it is
    // incompatible), as are errors (1, 2).
    EXPECT_EQ(code, 0) << file << " differs from " << baseline << ":\n"
                       << report
                       << "\nA compatible change: write the baseline anew (target abi-baseline). "
                          "An incompatible one needs a new SONAME.";
}

TEST_P(Abi, ExportsWhatItsSymbolsFileLists) {
    std::set<std::string> listed;
    for (const std::string& line : testsupport::Lines(TempDir::read(GetParam().symbols)))
        if (line.starts_with(" ")) listed.insert(line.substr(1, line.find('@') - 1));
    EXPECT_EQ(testsupport::ExportedSymbols(std::string(LIBRARY_DIR) + "/" + GetParam().file), listed) << GetParam().file << " against " << GetParam().symbols;
}

INSTANTIATE_TEST_SUITE_P(Libraries, Abi, ::testing::ValuesIn(kLibraries), [](const auto& info) {
    std::string name = info.param.file;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
