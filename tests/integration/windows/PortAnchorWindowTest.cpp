// The portanchor configuration window worked as an administrator would: the
// table filled from the store, rows chosen, added, modified and deleted with
// every status text, and APPLY writing the store.
#include <gtest/gtest.h>

#include "ProgramCopy.h"
#include "TempDir.h"
#include "WindowDriver.h"
#include "platform/RegistryStore.h"
#include "portanchor/AnchorStore.h"
#include "portanchor/MainLayout.h"

namespace {

using namespace portanchor;
using testsupport::TempDir;
using windowtest::WindowProgram;

class AnchorWindow : public WindowProgram {
public:
    AnchorWindow(const portanchortest::ProgramCopy& program)
        : WindowProgram(program.Exe(), {"show"}, program.Options(), kMainTitle) {}

    void Click(int id) { WindowProgram::Click(MainControlById(id).CenterX(), MainControlById(id).CenterY()); }
    void Edit(int id, const std::string& text) {
        WindowProgram::Edit(MainControlById(id).CenterX(), MainControlById(id).CenterY(), text);
    }
    void SelectRow(int row) { WindowProgram::Click(100, RowCenterY(row)); }
    // Add/Modify with this COM number; the status bar must say text.
    void Add(const std::string& com, const std::string& text) {
        Edit(kIdCom, com);
        const auto mark = Mark();
        Click(kIdAddModify);
        EXPECT_TRUE(Said("Status: " + text, mark)) << Process().Err();
    }
};

TEST(PortAnchorWindow, EditsTheConfigurationAndApplies) {
    testsupport::VirtualDisplay display;
    TempDir dir;
    portanchortest::ProgramCopy program(dir);
    platform::RegistryStore store(program.Registry());
    AnchorStore anchor(store);
    anchor.SetEnabled(true);
    anchor.WriteConfig({{5, "VID_0403&PID_6001"},
                        {3, "VID_067B&PID_2303"},
                        {7, "VID_10C4&PID_EA70&MI_01"},
                        {6, "VID_11CA&PID_0207"},
                        {4, "VID_1A86&PID_7523"}});

    AnchorWindow window(program);
    ASSERT_TRUE(window.Shown()) << window.Process().Err();
    testsupport::SaveScreenshot(window.Window(), "portanchor");

    // Rows are in key order; choosing the first fills the entry controls.
    window.SelectRow(0);
    window.Add("5", "Add successfully(line 1)");
    window.Add("0", "Invalid COM number");
    window.Add("9", "Modify success.(line 1)");
    // Another product of the same vendor (letters other than A-F go), at a
    // COM number the third row has.
    window.Edit(kIdProduct, "60x15");
    window.Add("7", "Adding failed because of duplicate COM number.(line 3)");
    window.Add("10", "Add successfully");
    window.Edit(kIdProduct, "6010");
    window.Add("11", "Adding failed because it only supports 6 serial ports");
    window.Edit(kIdProduct, "1234");
    window.Add("11", "Invalid PID");
    testsupport::SaveScreenshot(window.Window(), "portanchor-edited");

    // The added row goes again.
    window.SelectRow(5);
    window.Click(kIdDelete);

    auto mark = window.Mark();
    window.Click(kIdApply);
    window.Answer("NUV Tips", "Save new settings successfully!", mark, "portanchor-apply");
    EXPECT_EQ(anchor.ReadConfig(), (StoredEntries{{"VID_0403&PID_6001", 9},
                                                  {"VID_067B&PID_2303", 3},
                                                  {"VID_10C4&PID_EA70&MI_01", 7},
                                                  {"VID_11CA&PID_0207", 6},
                                                  {"VID_1A86&PID_7523", 4}}));

    // A store that cannot be written.
    std::filesystem::rename(program.Registry(), dir / "registry.moved");
    std::filesystem::create_directory(program.Registry());
    mark = window.Mark();
    window.Click(kIdApply);
    window.Answer("NUV Tips", "Save new settings failed!", mark);

    window.Keys({"Escape"});
    EXPECT_EQ(window.Process().Wait(), 1) << "1: the window ran";
}

}  // namespace
