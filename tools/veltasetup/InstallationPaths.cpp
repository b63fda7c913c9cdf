/*
 * Keeps the five installation paths in field order and moves them to and from the installation key
 * of the registry store. Load reads four of them through Registry, which applies the core
 * library's rules, and the library path as a raw string. Save creates the key, checks that it can
 * be written, then writes the values one by one and stops at the first failure. errno is cleared
 * before each step, so the code in a returned message belongs to that step.
 */
#include "InstallationPaths.h"

#include "config/Registry.h"
#include "platform/RegistryStore.h"

#include <cerrno>

namespace veltasetup {

namespace {

// %x takes the error code; in kCannotWrite the value name comes before it.
const char* const kNoRights =
    "Error Opening Registry (h%xL)\nYou don't have enough rights.\nPlease contact your system administrator.\n";
const char* const kCannotOpen = "Error Opening Registry (h%xL)\nPlease contact your system administrator.\n";
const char* const kCannotWrite = "Error Writing Key Value '%s' (h%xL)\nPlease contact your system administrator.\n";

// The system error of the step that just failed; a value the store refuses
// (blanks around it, a line break) fails without one.
unsigned ErrorCode() { return static_cast<unsigned>(errno != 0 ? errno : EINVAL); }

}  // namespace

// field must be below FieldCount; the names are indexed by the enum's order.
const char* InstallationPaths::ValueName(Field field) {
    static const char* const names[FieldCount] = {"LocationPath", "IniPath", "DialogsPath", "WorkPath", "ExchangePath"};
    return names[field];
}

void InstallationPaths::Load(const platform::RegistryStore& store) {
    // Cleared first, so a missing key leaves all five empty rather than keeping older values.
    values_ = {};
    if (!store.KeyExists(Registry::Key))
        return;
    // The four paths the core library reads follow its own rules.
    const Registry registry(store);
    values_[IniPath] = registry.IniPath;
    values_[DialogsPath] = registry.DialogsPath;
    values_[WorkPath] = registry.WorkPath;
    values_[ExchangePath] = registry.ExchangePath;
    if (auto location = store.GetString(Registry::Key, ValueName(LocationPath)))
        values_[LocationPath] = location->substr(0, MaxLength);
}

Message InstallationPaths::Save(platform::RegistryStore& store) const {
    // Cleared so that an errno left over from earlier work is not reported as this step's error.
    errno = 0;
    if (!store.CreateKey(Registry::Key) || !store.CanWrite()) {
        const unsigned code = ErrorCode();
        // EACCES or EPERM picks the "not enough rights" text; any other code picks the plain open
        // error.
        const bool rights = code == EACCES || code == EPERM;
        return {Formatted(rights ? kNoRights : kCannotOpen, code), kErrorCaption, platform::MessageIcon::Error};
    }
    for (int field = 0; field < FieldCount; ++field) {
        errno = 0;
        const char* name = ValueName(static_cast<Field>(field));
        // Each value is cut to MaxLength again, so text set through operator[] cannot exceed what
        // the readers accept.
        if (!store.SetString(Registry::Key, name, values_[field].substr(0, MaxLength)))
            return {Formatted(kCannotWrite, name, ErrorCode()), kErrorCaption, platform::MessageIcon::Error};
    }
    return {"Configureation Saved", "OK.", platform::MessageIcon::Information};
}

}  // namespace veltasetup
