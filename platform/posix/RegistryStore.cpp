/*
 * Keeps registry-like keys and values in one profile text file. Each key is a section named by its
 * full backslash path, and each value is an entry within it. Reads go through ProfileText::Read on
 * path_, and every change is made inside a lambda given to UpdateProfileFile. Setting a value
 * first adds every missing key above it. Key names pass through NormalizeKey, and sections and
 * child names are compared with ProfileText::SameName.
 */
#include "platform/RegistryStore.h"

#include "platform/FileAccess.h"
#include "platform/ProfileUpdate.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

namespace {

// Only spaces and tabs count. SetValue and ReplaceKey refuse values with either at an end.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}


// "a\b" is below "A": the name starts with the key and a backslash.
bool IsBelow(const std::string& name, const std::string& key) {
    // For example, key "A\b" and name "A\b\c" give size 3, with name[3] a backslash, so the name
    // is below. "A\bc" is not below, and neither is "A\b\" with nothing after it.
    return name.size() > key.size() + 1 && name[key.size()] == '\\' &&
           ProfileText::SameName(name.substr(0, key.size()), key);
}

// A new store gets its folder made first, and the store's own mode whatever
// the umask: nobody but its owner may change which libraries are loaded.
template <typename Change>
bool Update(const std::string& path, Change change) {
    return UpdateProfileFile(path, change, true, kRegistryFileMode, true);
}

// The key and every key above it, below the hive, created top down.
bool AddKeyChain(ProfileText& text, const std::string& key) {
    // For example, "H\x\y\z" skips the hive and adds "H\x" and "H\x\y", then the key itself. A
    // one-part key adds only itself.
    if (!ProfileText::ValidSection(key))
        return false;
    size_t pos = key.find('\\');  // the hive itself needs no section
    if (pos != std::string::npos)
        pos = key.find('\\', pos + 1);
    while (pos != std::string::npos) {
        text.AddSection(key.substr(0, pos));
        pos = key.find('\\', pos + 1);
    }
    // Results for the keys above are ignored, and only the key's own result decides.
    return text.AddSection(key);
}

}  // namespace

std::string RegistryStore::DefaultPath() {
    // An empty environment value counts as unset.
    const char* env = std::getenv("ORVAN_REGISTRY");
    return (env && *env) ? env : DefaultFile;
}

bool RegistryStore::KeyExists(const std::string& key) const {
    const std::string k = NormalizeKey(key);
    // An empty normalized key never exists.
    return !k.empty() && ProfileText::Read(path_)->HasSection(k);
}

std::vector<std::string> RegistryStore::SubKeys(const std::string& key) const {
    const std::string k = NormalizeKey(key);
    std::vector<std::string> children;
    for (const auto& name : ProfileText::Read(path_)->SectionNames()) {
        if (!IsBelow(name, k))
            continue;
        // Only the first part below the key is kept, so "K\a\b" and "K\a" both give "a".
        // Duplicates by SameName are dropped, keeping the first met.
        std::string child = name.substr(k.size() + 1);
        child = child.substr(0, child.find('\\'));
        bool seen = false;
        for (const auto& c : children)
            seen = seen || ProfileText::SameName(c, child);
        if (!seen && !child.empty())
            children.push_back(child);
    }
    return children;
}

std::vector<std::string> RegistryStore::ValueNames(const std::string& key) const {
    std::vector<std::string> names;
    // Entries without a value are left out.
    for (const auto& entry : ProfileText::Read(path_)->Entries(NormalizeKey(key)))
        if (entry.hasValue)
            names.push_back(entry.key);
    return names;
}

std::optional<std::string> RegistryStore::GetString(const std::string& key, const std::string& name) const {
    return ProfileText::Read(path_)->Find(NormalizeKey(key), name);
}

std::optional<std::vector<std::pair<std::string, std::string>>> RegistryStore::Values(const std::string& key) const {
    const std::string k = NormalizeKey(key);
    const auto text = ProfileText::Read(path_);
    // Unlike ValueNames, an absent key gives nullopt rather than an empty list, so a present key
    // with no values can be told apart.
    if (k.empty() || !text->HasSection(k))
        return std::nullopt;
    std::vector<std::pair<std::string, std::string>> values;
    for (auto& entry : text->Entries(k))
        values.emplace_back(std::move(entry.key), std::move(entry.value));
    return values;
}

bool RegistryStore::CreateKey(const std::string& key) {
    const std::string k = NormalizeKey(key);
    if (!ProfileText::ValidSection(k))
        return false;
    return Update(path_, [&](ProfileText& text) { return AddKeyChain(text, k); });
}

bool RegistryStore::SetValue(const std::string& key, const std::string& name, const std::string& text) {
    const std::string k = NormalizeKey(key);
    // A value that begins or ends with a space or tab is refused.
    if (!ProfileText::ValidSection(k) || !ProfileText::ValidKey(name) || !ProfileText::ValidValue(text) ||
        Trim(text) != text)
        return false;
    return Update(path_, [&](ProfileText& doc) { return AddKeyChain(doc, k) && doc.Set(k, name, text); });
}

bool RegistryStore::SetString(const std::string& key, const std::string& name, const std::string& value) {
    return SetValue(key, name, value);
}

bool RegistryStore::SetDword(const std::string& key, const std::string& name, uint32_t value) {
    return SetValue(key, name, FormatDword(value));
}

bool RegistryStore::SetBinary(const std::string& key, const std::string& name,
                              const std::vector<uint8_t>& value) {
    return SetValue(key, name, FormatBinary(value));
}

bool RegistryStore::DeleteValue(const std::string& key, const std::string& name) {
    const std::string k = NormalizeKey(key);
    // The check before writing means a missing value costs no update. The result also needs
    // RemoveKey to succeed inside the update, on the file as it is then.
    if (!ProfileText::Read(path_)->Find(k, name))
        return false;
    bool removed = false;
    // The lambda returns true even when nothing was removed, so the result rests on removed.
    const bool written = Update(path_, [&](ProfileText& text) {
        removed = text.RemoveKey(k, name);
        return true;
    });
    return written && removed;
}

bool RegistryStore::DeleteKeyTree(const std::string& key) {
    const std::string k = NormalizeKey(key);
    if (k.empty() || !KeyExists(k))
        return false;
    int removed = 0;
    const bool written = Update(path_, [&](ProfileText& text) {
        // Removes the key and every section below it. The result is true only if the update went
        // through and at least one section was removed.
        removed = text.RemoveSections([&](const std::string& name) {
            return ProfileText::SameName(name, k) || IsBelow(name, k);
        });
        return true;
    });
    return written && removed > 0;
}

bool RegistryStore::ReplaceKey(const std::string& key,
                               const std::vector<std::pair<std::string, std::string>>& values) {
    const std::string k = NormalizeKey(key);
    if (!ProfileText::ValidSection(k))
        return false;
    for (const auto& [name, text] : values)
        if (!ProfileText::ValidKey(name) || !ProfileText::ValidValue(text) || Trim(text) != text)
            return false;
    return Update(path_, [&](ProfileText& doc) {
        // The old key and its whole subtree are removed, then the chain is rebuilt and the values
        // set. Any failing Set makes the lambda return false.
        doc.RemoveSections([&](const std::string& name) { return ProfileText::SameName(name, k) || IsBelow(name, k); });
        if (!AddKeyChain(doc, k))
            return false;
        for (const auto& [name, text] : values)
            if (!doc.Set(k, name, text))
                return false;
        return true;
    });
}

bool RegistryStore::CanWrite() const {
    // The store file is resolved first, and its folder counts as writable when FolderWriteError
    // returns an empty text.
    const std::filesystem::path folder = std::filesystem::path(ResolvedFile(path_)).parent_path();
    return FolderWriteError(folder.string()).empty();
}

}  // namespace platform
