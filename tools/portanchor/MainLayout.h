// The controls of the portanchor configuration window with their dialog
// ids, texts and places (pixels); the window is built from this table.
#pragma once

#include <array>

#include "common/WindowLayout.h"

namespace portanchor {

enum MainControlId {
    kIdAddModify = 1000,
    kIdTable = 1001,
    kIdVendor = 1007,
    kIdProduct = 1008,
    kIdInterface = 1009,
    kIdDelete = 1011,
    kIdCom = 1012,
    kIdExport = 1016,
    kIdImport = 1017,
    kIdApply = 1018,
    kIdStatusBar = 59393,  // the frame's status bar
};

enum class MainControlKind { Table, Choice, Edit, Button, HiddenButton, StatusBar };

using MainControl = windowlayout::Control<MainControlKind>;

inline constexpr const char* kMainTitle = "PortAnchor";
inline constexpr int kMainWidth = 380;
inline constexpr int kMainHeight = 320;

// Table columns: blank, "DID", "MI", "COM".
inline constexpr std::array<int, 4> kColumnWidths{6, 190, 80, 60};
inline constexpr int kHeaderHeight = 22;
inline constexpr int kRowHeight = 20;

inline constexpr std::array<MainControl, 11> kMainControls{{
    {kIdTable, MainControlKind::Table, "", 10, 10, 360, 170},
    {kIdVendor, MainControlKind::Choice, "VID", 40, 192, 64, 24},
    {kIdProduct, MainControlKind::Edit, "PID", 136, 192, 52, 24},
    {kIdInterface, MainControlKind::Choice, "MI", 216, 192, 58, 24},
    {kIdCom, MainControlKind::Edit, "COM", 316, 192, 54, 24},
    {kIdAddModify, MainControlKind::Button, "Add/Modify", 10, 230, 112, 28},
    {kIdDelete, MainControlKind::Button, "Delete", 134, 230, 112, 28},
    {kIdApply, MainControlKind::Button, "APPLY", 258, 230, 112, 28},
    {kIdExport, MainControlKind::HiddenButton, "Export", 10, 264, 112, 24},
    {kIdImport, MainControlKind::HiddenButton, "Import", 134, 264, 112, 24},
    {kIdStatusBar, MainControlKind::StatusBar, "", 0, 296, 380, 24},
}};

constexpr const MainControl& MainControlById(int id) { return windowlayout::ById(kMainControls, id); }

// Where a click selects a table row (0-based).
constexpr int RowCenterY(int row) {
    return kMainControls[0].y + kHeaderHeight + row * kRowHeight + kRowHeight / 2 + 2;
}

}  // namespace portanchor
