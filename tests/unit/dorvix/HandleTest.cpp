// The handle-based entry points of libdorvix.so: what reaches the core
// library's object, refusals, and loading the core from the library's folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "DorvixLibrary.h"
#include "ElfSymbols.h"
#include "Installation.h"
#include "orvan/Zelvan.h"

extern "C" size_t DorvixCOffset(int which);

namespace {

using dorvixtest::Built;
using dorvixtest::DorvixLibrary;
using dorvixtest::StdoutCapture;
using testsupport::TempDir;

// Every test with its own installation and its own current folder, where the
// core library looks first for its settings.
class Handles : public ::testing::Test {
protected:

    // The value of a tag as the object holds it, read with the given type.
    static std::string Stored(ZelvanHandle handle, const std::string& name, int type) {
        char buffer[256];
        const int n = static_cast<Zelvan*>(handle)->Get(name.c_str(), buffer, sizeof buffer, type);
        return n < 0 ? "<fail>" : std::string(buffer, std::size_t(n));
    }
    static std::string Got(const DorvixLibrary& lib, ZelvanHandle handle, const char* name) {
        char buffer[256];
        const int n = lib.ZelvanGet(handle, name, buffer, sizeof buffer);
        return n < 0 ? "<fail>" : std::string(buffer, std::size_t(n));
    }

    testsupport::Installation install_;
    testsupport::Seat seat_{install_};
};

// A handle destroyed through the library at the end of its scope.
struct HandleDeleter {
    const DorvixLibrary* lib;
    void operator()(void* handle) const { lib->DeleteZelvan(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;
Handle Create(const DorvixLibrary& lib) { return Handle(lib.CreateZelvan(), HandleDeleter{&lib}); }

TEST(DorvixExports, OnlyTheEntryPointsLeaveTheLibrary) {
    const std::set<std::string> expected = {
        "CreateZelvan", "DeleteZelvan", "ZelvanPresetTags", "ZelvanRun", "SwsZelvanRun",
        "ZelvanRunCmd", "ZelvanClear", "Stop", "ZelvanSet", "ZelvanGet", "ZelvanLastError",
        "ProcessOw", "ProcessOwId", "ProcessOwFull", "ProcessOwIdFull"};
    EXPECT_EQ(testsupport::ExportedSymbols(DORVIX_LIBRARY), expected);
}

TEST(DorvixRecords, CAndCxxSeeTheSameLayout) {
    EXPECT_EQ(DorvixCOffset(0), 976u);
    EXPECT_EQ(DorvixCOffset(1), offsetof(UserAuthInt, enc_data));
    EXPECT_EQ(DorvixCOffset(2), 3361u);
    EXPECT_EQ(DorvixCOffset(3), offsetof(UserAuthIntFull, loyalty_code));
    EXPECT_EQ(DorvixCOffset(4), offsetof(UserAuthIntFull, qr_pay_sys_type));
    EXPECT_EQ(offsetof(UserAuthIntFull, loyalty_code), 2977u);  // odd: the record is packed
}

// ZelvanSet and ZelvanGet pick the tag type from the name; the object keeps
// the converted bytes, so reading them raw shows which type was passed.
TEST_F(Handles, SetAndGetConvertByName) {
    const std::string longName = "expiry" + std::string(114, 'x');
    struct Case {
        std::string name;
        const char* value;
        std::string raw;  // what the object holds
        std::string got;  // what ZelvanGet gives back
    } cases[] = {
        {"expiry", "2512", "32353132", "3332333533313332"},                       // hex both ways
        {"receipt_number", "7", std::string("\x07\x00", 2), "7"},                // short both ways
        {"original_amount", "1000", std::string("\x10\x00", 2), std::string("\x10\x00", 2)},  // BCD in, raw out
        {"amount", "1000", "1000", "1000"},                                       // default
        {"DialogsCBs", "140000000000", "140000000000", "140000000000"},           // outside the dictionary
        {longName, "long", "long", "long"},                                      // whole name, default type
    };
    auto& lib = Built();
    const Handle h = Create(lib);
    ASSERT_NE(h.get(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lib.ZelvanSet(h.get(), c.name.c_str(), c.value, -1), 0);
        EXPECT_EQ(Stored(h.get(), c.name, 0), c.raw);
        EXPECT_EQ(Got(lib, h.get(), c.name.c_str()), c.got);
    }
    EXPECT_EQ(Stored(h.get(), longName.substr(0, 99), 0), "");

    lib.ZelvanClear(h.get());
    EXPECT_EQ(Got(lib, h.get(), "amount"), "");
    EXPECT_EQ(Got(lib, h.get(), longName.c_str()), "");
}

TEST_F(Handles, GetNeedsRoomForOneMoreByte) {
    auto& lib = Built();
    const Handle h = Create(lib);
    ASSERT_EQ(lib.ZelvanSet(h.get(), "rrn", "123456789012", -1), 0);
    char buffer[12];
    EXPECT_EQ(lib.ZelvanGet(h.get(), "rrn", buffer, 12), -1);
    EXPECT_EQ(lib.ZelvanGet(h.get(), "rrn", nullptr, 0), 13);
}

TEST_F(Handles, PresetsAndSpecialCommandsReachTheObject) {
    install_.Root().write("params.json", R"([{"op_type":"1","qr_pay_sys_name":"sbp"}])");
    auto& lib = Built();
    const Handle h = Create(lib);
    EXPECT_EQ(lib.ZelvanPresetTags(h.get(), 12), 0);
    EXPECT_EQ(Got(lib, h.get(), "qr_pay_sys_name"), "");
    lib.ZelvanPresetTags(h.get(), 1);
    EXPECT_EQ(Got(lib, h.get(), "qr_pay_sys_name"), "sbp");
    EXPECT_STREQ(lib.ZelvanLastError(h.get()), "");
    EXPECT_EQ(lib.ZelvanRunCmd(h.get(), "PING", "", 0), -1);  // unknown command word
    EXPECT_EQ(lib.ZelvanRunCmd(h.get(), "DLG_DIRECT", "CLEAR", -1), -1);  // no session
    lib.Stop(h.get());  // nothing runs: nothing happens
}

TEST_F(Handles, NullHandlesAndNamesAreRefusedQuietly) {
    auto& lib = Built();
    const Handle h = Create(lib);
    char buffer[8];
    StdoutCapture out;
    const int results[] = {
        lib.ZelvanRun(nullptr, 1),
        lib.SwsZelvanRun(nullptr, 1, "abc", 3),
        lib.ZelvanRunCmd(nullptr, "TEST_PING", "", 0),
        lib.ZelvanSet(nullptr, "amount", "1", -1),
        lib.ZelvanGet(nullptr, "amount", buffer, sizeof buffer),
        lib.ZelvanSet(h.get(), nullptr, "1", -1),
        lib.ZelvanGet(h.get(), nullptr, buffer, sizeof buffer),
        lib.ZelvanPresetTags(nullptr, 1),
    };
    EXPECT_STREQ(lib.ZelvanLastError(nullptr), "");
    lib.DeleteZelvan(nullptr);
    lib.ZelvanClear(nullptr);
    lib.Stop(nullptr);  // no record-based call runs
    const std::string printed = out.Take();
    const int expected[] = {-2, -2, -1, -2, -2, -3, -3, 0};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(results[i], expected[i]) << "call " << i;
    EXPECT_EQ(printed, "");
}

// A copy of libdorvix.so in a folder of its own has its own loader.
class OwnFolder : public Handles {
protected:
    std::string Place(const std::string& source, const std::string& name) {
        return testsupport::CopyLibrary(source, folder_.dir(), name);
    }
    TempDir folder_;
};

TEST_F(OwnFolder, CoreIsTakenFromTheLibrarysFolderOnly) {
    const DorvixLibrary lib(Place(DORVIX_LIBRARY, "libdorvix.so"));
    const std::string core = folder_ / testsupport::LoadedFileName(ZELVAN_LIBRARY);
    UserAuthInt record{};
    record.operType = 1;
    {
        StdoutCapture out;
        void* none = lib.CreateZelvan();
        const int owResult = lib.ProcessOw(&record);
        const std::string printed = out.Take();
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(owResult, -1);
        const std::string line = "ERROR: Dorvix: DLL not loaded: " + core + "\n";
        EXPECT_EQ(printed, line + line);
    }
    Place(ZELVAN_LIBRARY, testsupport::LoadedFileName(ZELVAN_LIBRARY));
    const Handle h = Create(lib);
    ASSERT_NE(h.get(), nullptr);
    EXPECT_EQ(lib.ZelvanSet(h.get(), "amount", "5", -1), 0);
    EXPECT_EQ(Got(lib, h.get(), "amount"), "5");
}

TEST_F(OwnFolder, CoreWithoutTheFactoryIsRefusedForGood) {
    // Any shared library without GetZelvan will do: libdorvix.so itself.
    const DorvixLibrary lib(Place(DORVIX_LIBRARY, "libdorvix.so"));
    const std::string core = Place(DORVIX_LIBRARY, testsupport::LoadedFileName(ZELVAN_LIBRARY));
    UserAuthInt record{};
    UserAuthIntFull full{};
    StdoutCapture out;
    void* first = lib.CreateZelvan();
    void* second = lib.CreateZelvan();
    const int owResult = lib.ProcessOw(&record);
    const int fullResult = lib.ProcessOwFull(&full, sizeof full);
    const std::string printed = out.Take();
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(owResult, -2);
    EXPECT_EQ(fullResult, -2);
    EXPECT_EQ(printed, "ERROR: Dorvix: function not loaded from DLL: " + core + "\n");
}

}  // namespace
