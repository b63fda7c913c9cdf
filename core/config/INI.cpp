/*
 * Reads the installation's folder settings from the registry store and gives typed access to one
 * INI profile file. Registry reads the store's values once and takes four paths from them, turning
 * the folder paths into slash-ended folders. INI reads and writes keys through ProfileFile, or
 * reads from a text taken once by Held. It returns the default when the section or key is empty.
 * IniPath finds the folder of a named INI through IniSearch, and ORVAN_ROOT can replace the
 * configuration root.
 */
#include "config/INI.h"
#include "config/Registry.h"

#include "config/IniSearch.h"
#include "platform/FileSnapshots.h"
#include "platform/InstalledFolders.h"
#include "platform/ProfileFile.h"
#include "platform/ProfileText.h"
#include "platform/RegistryStore.h"
#include "ri/Conv.h"
#include "ri/File.h"

#include <climits>
#include <cstdlib>
#include <exception>
#include <optional>

// ---------------------------------------------------------------- Registry

namespace {

using StoreValues = std::vector<std::pair<std::string, std::string>>;

// The value of that name (compared without case, the first one written); a
// value longer than the longest path cannot name a file: the query fails.
std::optional<std::string> ReadPath(const StoreValues& values, const char* name) {
    // The first matching name wins, so "iniPath" matches "IniPath" and a later duplicate is never
    // read.
    for (const auto& [valueName, text] : values)
        if (platform::ProfileText::SameName(valueName, name))
            return text.size() >= PATH_MAX ? std::nullopt : std::optional<std::string>(text);
    return std::nullopt;
}

// For example, "/etc/app" becomes "/etc/app/", and an empty path stays empty.
std::string AsFolder(std::string path) {
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

// The section that the Main getters and setters use.
const char* const kMain = "Settings";

}  // namespace

const char* const Registry::DefaultDialogs = ORVAN_DIALOGS_LIBRARY;

Registry::Registry() : Registry(platform::RegistryStore()) {}

Registry::Registry(const platform::RegistryStore& store) {
    // The store is read and parsed once for all four values.
    const std::optional<StoreValues> values = store.Values(Key);
    // A missing key returns before DialogsPath gets its default, so every field keeps its
    // initialiser.
    if (!values)
        return;
    if (auto value = ReadPath(*values, "IniPath"))
        IniPath = AsFolder(*value);
    if (auto value = ReadPath(*values, "DialogsPath"))
        DialogsPath = *value;
    // An absent or empty DialogsPath falls back to the built-in library name and is not turned
    // into a folder.
    if (DialogsPath.empty())
        DialogsPath = DefaultDialogs;
    if (auto value = ReadPath(*values, "WorkPath"))
        WorkPath = AsFolder(*value);
    if (auto value = ReadPath(*values, "ExchangePath"))
        ExchangePath = AsFolder(*value);
}

// ---------------------------------------------------------------- ri::INI

namespace ri {


INI::INI(const std::string& file) : file_(file) {}

// A null name is treated as an empty one.
INI::INI(const char* name) : file_(IniPath(name ? name : "")) {}

INI INI::Held() const {
    INI held(file_);
    // The copy reads keys from the text read here, not from the file at each call.
    held.held_ = platform::ProfileText::Read(file_);
    return held;
}

void INI::SetFileName(const std::string& file) {
    // Changing the file drops the held text so that reads go to the new file; setting the same
    // name keeps it.
    if (file != file_) {
        file_ = file;
        held_.reset();
    }
}

std::string INI::GetFileName() const { return file_; }

std::string INI::GetStr(const std::string& section, const std::string& key, const std::string& def) const {
    if (section.empty() || key.empty())
        return def;
    // The profile read buffer holds 1023 bytes with its terminator.
    std::string value = held_ ? platform::ProfileFile::StringIn(*held_, section, key, def)
                              : platform::ProfileFile(file_).GetString(section, key, def);
    // A 2000-byte value, for example, is cut to its first 1022 bytes.
    if (value.size() > 1022)
        value.resize(1022);
    return value;
}

int INI::GetInt(const std::string& section, const std::string& key, long def) const {
    // def is narrowed to int, both when returned here and when passed on.
    if (section.empty() || key.empty())
        return static_cast<int>(def);
    return held_ ? platform::ProfileFile::IntIn(*held_, section, key, static_cast<int>(def))
                 : platform::ProfileFile(file_).GetInt(section, key, static_cast<int>(def));
}

std::string INI::GetMainStr(const std::string& key, const std::string& def) const {
    return GetStr(kMain, key, def);
}

int INI::GetMainInt(const std::string& key, long def) const {
    if (key.empty())
        return static_cast<int>(def);
    return GetInt(kMain, key, def);
}

// An unset DataPath gives an empty string, since AsFolder leaves empty paths alone.
std::string INI::GetDataPath() const { return AsFolder(GetMainStr("DataPath", "")); }

void INI::SetStr(const std::string& section, const std::string& key, const std::string& value) {
    if (section.empty() || key.empty())
        return;
    // Writes always go to the file; a held text, if any, is not updated.
    platform::ProfileFile(file_).WriteString(section, key, value);
}

void INI::SetInt(const std::string& section, const std::string& key, long value) {
    SetStr(section, key, std::to_string(value));
}

void INI::SetMainStr(const std::string& key, const std::string& value) { SetStr(kMain, key, value); }

void INI::SetMainInt(const std::string& key, long value) { SetInt(kMain, key, value); }

void INI::GetSection(const std::string& section, DataList* out) const {
    if (!out || section.empty())
        return;
    // Comment lines and lines with no name before '=' are skipped. The value is everything after
    // the first '=', so "a=b=c" gives "a" and "b=c".
    for (const auto& line : platform::ProfileFile(file_).GetSection(section)) {
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        out->push_back({line.substr(0, eq), line.substr(eq + 1)});
    }
}

void INI::GetSections(std::vector<std::string>* out) const {
    if (!out)
        return;
    *out = platform::ProfileFile(file_).GetSectionNames();
}

void INI::ReadIniFile() {
    const auto bytes = platform::FileSnapshots::OfProcess().Read(file_);
    // Without readable bytes, sections_ is left as it was.
    if (!bytes)
        return;  // a file that cannot be opened or read gives no sections
    std::string section;
    ForEachLine(*bytes, [&](const std::string& raw) {
        const std::string line = Conv::Trim::BothSide(raw, " \n\r\t");
        if (line.empty() || line[0] == '#' || line[0] == ';')
            return;
        if (line[0] == '[') {
            // A header without ']' leaves the current section unchanged. "[]" sets an empty
            // section, whose lines are then skipped.
            const auto close = line.find(']');
            if (close != std::string::npos)
                section = line.substr(1, close - 1);
            return;
        }
        const auto eq = line.find('=');
        // Lines before any header are dropped. Only the whole line is trimmed, so "a = b" gives
        // the name "a " and the value " b".
        if (section.empty() || eq == std::string::npos)
            return;
        // Repeated names are kept, each pair appended in file order.
        sections_[section].push_back({line.substr(0, eq), line.substr(eq + 1)});
    });
}

std::string INI::Root() {
    const char* root = std::getenv("ORVAN_ROOT");
    // An unset or empty ORVAN_ROOT falls back to the platform's configuration root.
    return AsFolder((root && *root) ? root : platform::ConfigurationRoot());
}

std::string INI::IniPath(const std::string& name, std::string* dir) {
    // The name is appended to the folder IniSearch found; dir, when given, receives that folder
    // alone.
    const std::string folder = IniSearch::OfProcess().Find(name);
    if (dir)
        *dir = folder;
    return folder + name;
}

}  // namespace ri
