// The configuration window's editing table and the choices read from the
// driver information files.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "portanchor/ChoiceIndex.h"
#include "portanchor/PinningRows.h"

namespace {

using namespace portanchor;
using testsupport::TempDir;

// AddModify returns a status text for each call. Re-adding a key already in the table reports that
// row's number. A new key that reuses a COM number already in use is refused. The same key with
// another COM number rewrites its row, here row 2 from 6 to 9.
TEST(Rows, AddModifyTexts) {
    PinningRows rows;
    // The only bad field in this call is the missing interface choice, and it is reported as an
    // invalid PID.
    EXPECT_EQ(rows.AddModify("0403", "6001", std::nullopt, "5"), "Invalid PID");
    EXPECT_EQ(rows.AddModify("0403", "6001", std::nullopt, "0"), "Invalid COM number");  // the last error found
    // COM 0 and COM 256 are both refused, so the accepted range lies between them.
    EXPECT_EQ(rows.AddModify("0403", "6001", "N/A", "256"), "Invalid COM number");
    EXPECT_EQ(rows.AddModify("0403", "6001", "N/A", "5"), "Add successfully");
    EXPECT_EQ(rows.AddModify("0403", "6010", "01", "6"), "Add successfully");
    EXPECT_EQ(rows.AddModify("0403", "6001", "N/A", "5"), "Add successfully(line 1)");
    EXPECT_EQ(rows.AddModify("067B", "2303", "N/A", "6"), "Adding failed because of duplicate COM number.(line 2)");
    EXPECT_EQ(rows.AddModify("0403", "6010", "01", "9"), "Modify success.(line 2)");
    // An "N/A" interface is stored as an empty interface column. "01" is stored as "MI_01", and
    // vendor and product are joined as "VID_xxxx&PID_yyyy".
    EXPECT_EQ(rows.Rows(), (std::vector<PinningRow>{{"VID_0403&PID_6001", "", "5"},
                                                     {"VID_0403&PID_6010", "MI_01", "9"}}));
}

TEST(Rows, SixRowsAtMostButModifyingStillWorks) {
    PinningRows rows;
    for (int com = 1; com <= 6; ++com)
        ASSERT_EQ(rows.AddModify("0403", "600" + std::to_string(com), "N/A", std::to_string(com)), "Add successfully");
    // At six rows a new key is refused, but changing an existing row still succeeds, even to a COM
    // number outside 1-6 such as 30.
    EXPECT_EQ(rows.AddModify("0403", "6007", "N/A", "7"), "Adding failed because it only supports 6 serial ports");
    EXPECT_EQ(rows.AddModify("0403", "6003", "N/A", "30"), "Modify success.(line 3)");
    EXPECT_EQ(rows.Rows().size(), 6u);
}

// Fill splits each stored key into its device part and its "MI_" part. Delete takes row indices as
// they were before the call. ForApply rejoins the parts and keys them by COM number.
TEST(Rows, DeleteAndApply) {
    PinningTable table;
    table.pins = {{"VID_0403&PID_6001", 5}, {"VID_0403&PID_6010&MI_01", 6}, {"VID_067B&PID_2303", 7}};
    PinningRows rows;
    rows.Fill(table);
    EXPECT_EQ(rows.Rows()[1], (PinningRow{"VID_0403&PID_6010", "MI_01", "6"}));
    rows.Delete({0, 2});
    rows.AddModify("10C4", "EA60", "N/A", "8");
    EXPECT_EQ(rows.ForApply(), (ComAssignments{{6, "VID_0403&PID_6010&MI_01"}, {8, "VID_10C4&PID_EA60"}}));
}

// A line counts only when it uses the macro expected for its file: %Other% is ignored in
// nuvusbser.inf, yet %DeviceDesc% is taken from posvcom.inf. Lowercase ids are uppercased, a
// missing interface becomes "N/A", and the duplicate and '#' lines add nothing.
TEST(Choices, HardwareIdsOfTheKindsMacros) {
    TempDir dir;
    dir.write("data3/nuvusbser.inf",
              "; comment\n[Devices]\n"
              "  %NUVVcomDevice% = Install, USB\\VID_0403&PID_6001\n"
              "%NUVVcomDevice%=Install, USB\\VID_0403&PID_6010&MI_00\n"
              "%NUVVcomDevice%=Install,USB\\VID_0403&PID_6010&MI_01\n"
              "%NUVVcomDevice%=Install, USB\\VID_0403&PID_6010&MI_01\n"  // once only
              "%NUVVcomDevice%=Install, USB\\VID_0403&PID_6001&MI\n"     // 20 characters: no choice
              "%Other%=Install, USB\\VID_067B&PID_2303\n"                // not a macro of the kind
              "#%NUVVcomDevice%=Install, USB\\VID_1A86&PID_7523\n");
    dir.write("data0/posvcom.inf", "%DeviceDesc%=PosVcom, usb\\vid_11ca&pid_0220\n");
    const ChoiceIndex index = BuildChoiceIndex(dir.path().string());
    EXPECT_EQ(index, (ChoiceIndex{{"0403", {{"6001", {"N/A"}}, {"6010", {"00", "01"}}}},
                                  {"11CA", {{"0220", {"N/A"}}}}}));
}

// A "data" folder next to the program wins once it exists. Until then the answer is "data" beside
// the program's own folder, whether or not that exists.
TEST(Choices, DataFolderBesideTheProgramElseBesideItsFolder) {
    TempDir dir;
    dir.write("bin/portanchor", "");
    EXPECT_EQ(DataFolder(dir / "bin/portanchor"), dir / "data");
    dir.write("bin/data/x", "");
    EXPECT_EQ(DataFolder(dir / "bin/portanchor"), dir / "bin/data");
}

TEST(Choices, ShippedFilesOfferTheVendorSet) {
    // The data folder path is fixed at build time, and each of the five vendor ids must appear
    // exactly once as an index key.
    const ChoiceIndex index = BuildChoiceIndex(PORTANCHOR_DATA_DIR);
    for (const char* vendor : {"0403", "067B", "10C4", "1A86", "11CA"})
        EXPECT_EQ(index.count(vendor), 1u) << vendor;
}

}  // namespace
