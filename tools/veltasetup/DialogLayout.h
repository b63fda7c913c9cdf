// The controls of the veltasetup window in their tab order, with their
// dialog ids, texts and places (pixels; the window is 244 x 218 dialog units
// of an 8-point font). The window is built from this table.
#pragma once

#include <array>

#include "common/WindowLayout.h"

namespace veltasetup {

enum ControlId {
    kIdStatic = -1,  // labels without an id of their own
    kIdSave = 1,
    kIdExit = 2,
    kIdAdministrationMenu = 3,
    kIdFileExchangeTest = 4,
    kIdIniPath = 1000,
    kIdDialogsPath = 1002,
    kIdWorkPath = 1003,
    kIdExchangePath = 1004,
    kIdLocationPath = 1006,
    kIdBrowseLocation = 1007,
    kIdBrowseIni = 1008,
    kIdBrowseDialogs = 1009,
    kIdExchangeLabel = 1010,
};

enum class ControlKind { DefaultButton, Button, HiddenButton, Edit, Label };

using Control = windowlayout::Control<ControlKind>;

inline constexpr const char* kDialogTitle = "Velta II Configuration Tool";
inline constexpr int kDialogWidth = 366;
inline constexpr int kDialogHeight = 354;

inline constexpr std::array<Control, 17> kControls{{
    {kIdSave, ControlKind::DefaultButton, "SAVE", 204, 312, 72, 28},
    {kIdExit, ControlKind::Button, "Exit", 282, 312, 72, 28},
    {kIdIniPath, ControlKind::Edit, "", 12, 82, 306, 24},
    {kIdStatic, ControlKind::Label, "Ini files location", 12, 64, 306, 18},
    {kIdStatic, ControlKind::Label, "libdialogs.so location", 12, 114, 306, 18},
    {kIdDialogsPath, ControlKind::Edit, "", 12, 132, 306, 24},
    {kIdStatic, ControlKind::Label, "Working directory", 12, 164, 342, 18},
    {kIdWorkPath, ControlKind::Edit, "", 12, 182, 342, 24},
    {kIdAdministrationMenu, ControlKind::Button, "HW Administration Menu", 12, 312, 180, 28},
    {kIdStatic, ControlKind::Label, "Module Location && Name", 12, 14, 306, 18},
    {kIdLocationPath, ControlKind::Edit, "", 12, 32, 306, 24},
    {kIdBrowseLocation, ControlKind::Button, "...", 324, 32, 30, 24},
    {kIdBrowseIni, ControlKind::Button, "...", 324, 82, 30, 24},
    {kIdBrowseDialogs, ControlKind::Button, "...", 324, 132, 30, 24},
    {kIdExchangeLabel, ControlKind::Label, "Output directory (if file exchange, exchang directory)", 12, 214, 342, 18},
    {kIdExchangePath, ControlKind::Edit, "", 12, 232, 342, 24},
    {kIdFileExchangeTest, ControlKind::HiddenButton, "Sest File Exchange Functionality", 12, 270, 342, 28},
}};

constexpr const Control& ControlById(int id) { return windowlayout::ById(kControls, id); }

}  // namespace veltasetup
