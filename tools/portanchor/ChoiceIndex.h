// The choices of the configuration window: the vendors, products and
// interfaces named by the hardware ids of the driver information files in
// the data folder.
//
//   data0/posvcom.inf    POSVCOM  %DeviceDesc%, %DeviceForAppDesc%, ...02%, ...03%
//   data2/nuvcdc.inf     CDC      %DESCRIPTION%, %DESCRIPTION01%, ...02%, %DESCRIPTIONForAppDesc%
//   data3/nuvusbser.inf  ACM      %NUVVcomDevice%, %NUVDLVcomDevice%, %NUVVcomDaemonDevice%
//
// A line "<macro>=<section>, ..., USB\VID_hhhh&PID_hhhh[&MI_hh]" of one of
// the kind's macros names a choice.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace portanchor {

inline constexpr const char* kNoInterface = "N/A";

// vendor -> product -> interface numbers ("N/A" for a device without one),
// each in the order first seen.
using ChoiceIndex = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

// The "data" folder beside the program, else the installed data folder
// (share/orvan/portanchor beside bin/), else the "data" folder beside the
// program's folder.
std::string DataFolder(const std::string& program);

// Reads the three information files under dataFolder (missing ones add
// nothing).
ChoiceIndex BuildChoiceIndex(const std::string& dataFolder);

// Adds the choice one hardware id names: after its last "USB\" exactly 17
// or 23 characters, "VID_" at 0, "PID_" at 9 and, for 23, "MI_" at 18.
// False when it names none.
bool AddHardwareId(ChoiceIndex& index, const std::string& hardwareId);

}  // namespace portanchor
