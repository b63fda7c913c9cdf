/*
 * Builds the vendor/product/interface choices by scanning each driver kind's information file line
 * by line. Only lines whose macro is one of that kind's are kept, and the text after each such
 * line's last comma goes to AddHardwareId. DataFolder picks the folder these files are read from.
 */
#include "ChoiceIndex.h"

#include "DeviceKey.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace portanchor {

namespace {

struct DriverKind {
    const char* name;
    const char* file;
    std::vector<std::string> macros;
};

const std::vector<DriverKind>& DriverTable() {
    // The table is built once, on the first call.
    static const std::vector<DriverKind> table{
        {"POSVCOM", "data0/posvcom.inf",
         {"%DeviceDesc%", "%DeviceForAppDesc%", "%DeviceForAppDesc02%", "%DeviceForAppDesc03%"}},
        {"CDC", "data2/nuvcdc.inf", {"%DESCRIPTION%", "%DESCRIPTION01%", "%DESCRIPTION02%", "%DESCRIPTIONForAppDesc%"}},
        {"ACM", "data3/nuvusbser.inf", {"%NUVVcomDevice%", "%NUVDLVcomDevice%", "%NUVVcomDaemonDevice%"}},
    };
    return table;
}

constexpr std::size_t kMaxLine = 1023;

std::string Trim(const std::string& text) {
    static const char* const blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    // E.g. "  %DeviceDesc% \r" becomes "%DeviceDesc%". A line of only blanks gives an empty
    // string.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string DataFolder(const std::string& program) {
    const auto folder = std::filesystem::path(program).parent_path();
    std::error_code ec;
    // A failing check sets ec instead of throwing and counts as "not a directory", so the search
    // falls through.
    if (std::filesystem::is_directory(folder / "data", ec))
        return (folder / "data").string();
    const auto installed = (folder / PORTANCHOR_DATA_DIR).lexically_normal();
    if (std::filesystem::is_directory(installed, ec))
        return installed.string();
    // A program given by bare name has an empty folder with no parent, so this gives "../data".
    const auto parent = folder.has_parent_path() ? folder.parent_path() : std::filesystem::path("..");
    return (parent / "data").string();
}

bool AddHardwareId(ChoiceIndex& index, const std::string& hardwareId) {
    const std::string upper = platform::UpperCase(hardwareId);
    // Upper-casing lets lower-case ids match. The last "USB\" is used, so any prefix before it is
    // ignored.
    const auto usb = upper.rfind("USB\\");
    if (usb == std::string::npos)
        return false;
    const std::string rest = upper.substr(usb + 4);
    if (rest.size() != kShortKeyLength && rest.size() != kLongKeyLength)
        return false;
    if (!IsValidDeviceKey(rest))
        return false;
    const std::string vendor = rest.substr(4, 4);
    const std::string product = rest.substr(13, 4);
    // E.g. "USB\VID_0403&PID_6001&MI_01" leaves 23 characters: vendor "0403" at 4, product "6001"
    // at 13, interface "01" at 21. The 17-character form gets "N/A".
    const std::string interface = rest.size() == kLongKeyLength ? rest.substr(21, 2) : kNoInterface;
    auto& interfaces = index[vendor][product];
    // A repeated hardware id adds nothing, and the first-seen order is kept.
    if (std::find(interfaces.begin(), interfaces.end(), interface) == interfaces.end())
        interfaces.push_back(interface);
    return true;
}

ChoiceIndex BuildChoiceIndex(const std::string& dataFolder) {
    ChoiceIndex index;
    for (const DriverKind& kind : DriverTable()) {
        // A missing file fails to open, so the first getline fails and the file adds nothing.
        std::ifstream in(std::filesystem::path(dataFolder) / kind.file, std::ios::binary);
        std::string raw;
        while (std::getline(in, raw)) {
            // Each line is cut to 1023 characters before trimming. Blank lines, ";" or "#"
            // comments and "[section]" headers are skipped.
            const std::string line = Trim(raw.substr(0, kMaxLine));
            if (line.empty() || line[0] == ';' || line[0] == '#' || (line.front() == '[' && line.back() == ']'))
                continue;
            const auto eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string macro = Trim(line.substr(0, eq));
            if (std::find(kind.macros.begin(), kind.macros.end(), macro) == kind.macros.end())
                continue;
            const auto comma = line.rfind(',');
            // A line without a comma passes whole. AddHardwareId rejects text with no usable
            // "USB\" id, and its result is ignored.
            AddHardwareId(index, Trim(comma == std::string::npos ? line : line.substr(comma + 1)));
        }
    }
    return index;
}

}  // namespace portanchor
