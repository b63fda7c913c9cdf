#include "config/Settings.h"
#include "config/SettingsView.h"

#include "platform/FileAccess.h"
#include "platform/FileSnapshots.h"
#include "ri/Exception.h"
#include "log/Trace.h"
#include "ri/Conv.h"
#include "ri/File.h"
#include "ri/Texts.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Decimal text read by stream extraction into an int: leading blanks and a
// sign allowed, the leading digits count, 0 without any, the nearest limit
// on overflow.
int ToInt(const std::string& text) {
    return static_cast<int>(std::clamp<long>(ri::Conv::String::ToInt(text), INT_MIN, INT_MAX));
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of a file's text by the line rules of Settings::SetFile.
Pairs Parse(const std::string& bytes) {
    Pairs pairs;
    ri::ForEachLine(bytes, [&pairs](std::string line) {
        line = ri::Conv::Trim::BothSide(line, " \n\r\t");
        if (line.empty() || line[0] == '#' || line[0] == ';')
            return;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            pairs.emplace_back(std::move(line), "1");
        else
            pairs.emplace_back(Settings::Upper(line.substr(0, eq)), line.substr(eq + 1));
    });
    return pairs;
}

// The pairs of the file at path whose bytes are these, parsed once per
// version of the file.
std::shared_ptr<const Pairs> PairsOf(const std::string& path, const std::shared_ptr<const std::string>& bytes) {
    static auto* const parsed = new platform::MadeOfSnapshots<Pairs>;  // never destroyed, as the cache
    return parsed->Of(path, bytes, Parse);
}

// Integer keys of the tables: at most nine decimal digits ("" reads as 0).
bool ParseNumberKey(const std::string& text, int& number) {
    if (!ri::Conv::String::IsInt(text))
        return false;
    number = static_cast<int>(ri::Conv::String::ToInt(text));
    return true;
}

}  // namespace

// ---------------------------------------------------------------- Settings

Settings::Settings() : trace_(ri::Trace::Get()) {}

Settings::~Settings() = default;

void Settings::MakePair(std::string, std::string) {}

std::string Settings::Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

int Settings::SetFile(const std::string& path) {
    if (trace_)
        trace_->Debug("Parse file: %s", path.c_str());
    // The bytes come from the process's cache of configuration files: an
    // operation reads its settings and tables without opening them again,
    // and one look at a file tells whether it is there, may be read and is
    // as it was. A folder or a file this process may not read counts as
    // missing.
    int notThere = ENOENT;
    errno = 0;
    const auto bytes = path.empty() ? nullptr : platform::FileSnapshots::OfProcess().ReadExisting(path, notThere);
    if (notThere != 0) {
        if (trace_)
            trace_->Error("file not exist: [%s] [%ld]", path.c_str(), long(notThere));
        return -1;
    }
    if (!bytes) {
        const long error = errno;
        if (trace_)
            trace_->Error("file not open: %ld", error);
        return -1;
    }
    // Held for the loop: another thread may put newer pairs of the file in
    // the cache meanwhile, and these must live until the last is taken.
    const auto pairs = PairsOf(path, bytes);
    for (const auto& [key, value] : *pairs)
        MakePair(key, value);
    return 0;
}

// ---------------------------------------------------------------- Cashreq

Cashreq::Cashreq() {
    items_ = {
        {"PORT", "COM1"},
        {"SPEED", "115200"},
        {"PARITY", "0"},
        {"BYTE", "8"},
        {"STOP", "0"},
        {"TIMEOUT", "1000"},
        {"ADDR_IP", "127.0.0.1"},
        {"PORT_IP", "8000"},
        {"PPAD_IDLE_TO", "120000"},
        {"PPCHARSET", "CP1251"},
        {"OPCHARSET", "CP1251"},
        {"RC_CONVERT_FILE", "rc_conv.ini"},
        {"RC_RESOLVE_FILE", "rc_res.ini"},
        {"TMS_SCRIPT_FILE", "tms.ini"},
        {"TRACE_FILE", "trace.txt"},
        {"LOG_FOLDER_NAME", "Logs"},
        {"LOG_FOLDER_MODE", "770"},
        {"DEFAULT_RC_STRING", ri::Texts::NoResponseCode.str()},
        {"AUTH_CODE_FULL", "1"},
    };
}

void Cashreq::MakePair(std::string key, std::string value) {
    items_[Upper(std::move(key))] = std::move(value);
}

std::string& Cashreq::operator[](const std::string& key) {
    // Most keys come upper-cased already: they are looked up as they are,
    // without an upper-cased copy.
    if (std::none_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return items_[key];
    return items_[Upper(key)];
}

int Cashreq::GetInt(const std::string& key) { return ToInt((*this)[key]); }

long Cashreq::GetLong(const std::string& key) { return GetInt(key); }

char Cashreq::GetChar(const std::string& key) {
    return static_cast<char>(static_cast<unsigned>(GetInt(key)) & 0xFF);
}

bool Cashreq::IsExist(const std::string& key) const {
    const auto it = items_.find(key);
    return it != items_.end() && it->second != "0";
}

void Cashreq::Delete(const std::string& key) { items_.erase(key); }

// ---------------------------------------------------------------- Operations

void Operations::MakePair(std::string key, std::string value) {
    int number = 0;
    if (!ParseNumberKey(key, number))
        return;
    OpsParam param;
    const auto first = value.find(',');
    if (first != std::string::npos) {
        param.type = value.substr(0, first);
        const auto second = value.find(',', first + 1);
        if (second == std::string::npos) {
            param.owInd = value.substr(first + 1);
            param.name = "NONE";
        } else {
            param.owInd = value.substr(first + 1, second - first - 1);
            param.name = value.substr(second + 1);
        }
    }
    ops_[number] = std::move(param);
}

bool Operations::IsExist(int number) const { return ops_.count(number) != 0; }

std::string Operations::GetType(int number) const {
    const auto it = ops_.find(number);
    return it == ops_.end() ? "-1" : it->second.type;
}

std::string Operations::GetOwInd(int number) const {
    const auto it = ops_.find(number);
    return it == ops_.end() ? "-1" : it->second.owInd;
}

std::string Operations::GetName(int number) const {
    const auto it = ops_.find(number);
    return it == ops_.end() ? "NONE" : it->second.name;
}

std::string Operations::GetNameByInd(const std::string& owInd) const {
    for (const auto& [number, param] : ops_)
        if (param.owInd == owInd)
            return param.name;
    return "NONE";
}

// ---------------------------------------------------------------- RcConv

void RcConv::MakePair(std::string key, std::string value) {
    int from = 0, to = 0;
    if (ParseNumberKey(key, from) && ParseNumberKey(value, to))
        codes_[from] = to;
}

int RcConv::operator[](int code) const {
    const auto it = codes_.find(code);
    return it == codes_.end() ? code : it->second;
}

// ---------------------------------------------------------------- RcResult

void RcResult::MakePair(std::string key, std::string value) {
    int code = 0;
    if (ParseNumberKey(key, code))
        descriptions_[code] = std::move(value);
}

bool RcResult::IsExist(int code) const { return descriptions_.count(code) != 0; }

const std::string& RcResult::Get(int code) const {
    const auto it = descriptions_.find(code);
    return it == descriptions_.end() ? default_ : it->second;
}

// ---------------------------------------------------------------- OpsTIDConv

void OpsTIDConv::MakePair(std::string key, std::string value) {
    items_[Upper(std::move(key))] = std::move(value);
}

bool OpsTIDConv::IsExist(const std::string& key) const { return items_.count(Upper(key)) != 0; }

std::string& OpsTIDConv::operator[](const std::string& key) { return items_[Upper(key)]; }

// ---- SettingsView ----------------------------------------------------------

long SettingsView::LineTimeoutMs() const { return settings_.GetLong("TIMEOUT"); }

bool SettingsView::NakDisabled() const { return settings_.IsExist("DISABLE_NAK"); }

bool SettingsView::OperatorTextsInUtf8() const {
    return settings_.IsExist("OPCHARSET") && settings_["OPCHARSET"] == "UTF-8";
}

std::string SettingsView::OperatorTextCharset(const std::string& settingsFile) {
    Cashreq settings;
    if (platform::ReadError(settingsFile).empty()) settings.SetFile(settingsFile);
    return SettingsView(settings).OperatorTextsInUtf8() ? "UTF-8" : "CP1251";
}

long SettingsView::HostIdleMs() const { return settings_.GetLong("PPAD_IDLE_TO"); }

bool SettingsView::InfoDialogs() const { return settings_.IsExist("INFO_DIALOG"); }

bool SettingsView::DialogsOff() const { return settings_.IsExist("NODIALOGS"); }

std::string SettingsView::FetchFolder() const {
    return settings_.IsExist("GETFILEPATH") ? settings_["GETFILEPATH"] : std::string();
}

std::string SettingsView::StoreFolder() const {
    return settings_.IsExist("PUTFILEPATH") ? settings_["PUTFILEPATH"] : std::string();
}

std::string SettingsView::TmsScriptFile() const { return settings_["TMS_SCRIPT_FILE"]; }
