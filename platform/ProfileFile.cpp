/*
 * Reads and writes keys of an INI-style profile at one path. Each read call parses the file's
 * current bytes through ProfileText::Read, and the class keeps no state but the path. The static
 * StringIn and IntIn interpret an already parsed text. Writes and deletions go through
 * UpdateProfileFile with a lambda that edits the parsed text. Deletions first check the current
 * text, so nothing is written when there is nothing to remove.
 */
#include "platform/ProfileFile.h"

#include "platform/ProfileUpdate.h"

#include <climits>

namespace platform {

namespace {

// Profile files behave like the Windows writer: the folder must exist.
template <typename Change>
bool Update(const std::string& path, Change change) {
    return UpdateProfileFile(path, change);
}

}  // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}

std::string ProfileFile::GetString(const std::string& section, const std::string& key,
                                   const std::string& def) const {
    return StringIn(*ProfileText::Read(path_), section, key, def);
}

int ProfileFile::GetInt(const std::string& section, const std::string& key, int def) const {
    return IntIn(*ProfileText::Read(path_), section, key, def);
}

std::string ProfileFile::StringIn(const ProfileText& text, const std::string& section, const std::string& key,
                                  const std::string& def) {
    auto value = text.Find(section, key);
    if (!value)
        return def;
    // Matching quotes around the value are stripped: 'abc' and "abc" both give abc, while "abc' or
    // a lone quote comes back as written.
    if (value->size() >= 2 && (value->front() == '"' || value->front() == '\'') &&
        value->back() == value->front())
        return value->substr(1, value->size() - 2);
    return *value;
}

int ProfileFile::IntIn(const ProfileText& text, const std::string& section, const std::string& key, int def) {
    const auto value = text.Find(section, key);
    if (!value || value->empty())
        return def;
    size_t i = 0;
    while (i < value->size() && ((*value)[i] == ' ' || (*value)[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < value->size() && ((*value)[i] == '-' || (*value)[i] == '+'))
        negative = (*value)[i++] == '-';
    long long number = 0;
    // Digits after optional blanks and one sign are read up to the first non-digit, so "12ab"
    // gives 12 and "ab" gives 0, not def.
    for (; i < value->size() && (*value)[i] >= '0' && (*value)[i] <= '9'; ++i) {
        number = number * 10 + ((*value)[i] - '0');
        // The value is capped at INT_MAX + 1 so that -2147483648 negates to INT_MIN exactly, while
        // a positive overflow is cut to INT_MAX below.
        if (number > static_cast<long long>(INT_MAX) + 1)
            number = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        number = -number;
    if (number > INT_MAX)
        number = INT_MAX;
    return static_cast<int>(number);
}

std::vector<std::string> ProfileFile::GetSection(const std::string& section) const {
    return ProfileText::Read(path_)->SectionLines(section);
}

std::vector<std::string> ProfileFile::GetSectionNames() const {
    return ProfileText::Read(path_)->SectionNames();
}

bool ProfileFile::HasSection(const std::string& section) const {
    return ProfileText::Read(path_)->HasSection(section);
}

bool ProfileFile::WriteString(const std::string& section, const std::string& key,
                              const std::string& value) {
    // Checked before the lock, which would create a missing file.
    if (!ProfileText::ValidSection(section) || !ProfileText::ValidKey(key) ||
        !ProfileText::ValidValue(value))
        return false;
    return Update(path_, [&](ProfileText& text) { return text.Set(section, key, value); });
}

bool ProfileFile::DeleteKey(const std::string& section, const std::string& key) {
    // A missing key counts as deleted, and the file is left untouched.
    if (!ProfileText::Read(path_)->Find(section, key))
        return true;
    return Update(path_, [&](ProfileText& text) {
        text.RemoveKey(section, key);
        return true;
    });
}

bool ProfileFile::DeleteSection(const std::string& section) {
    // The same for a section: when none of that name is there, true is returned without any write.
    if (!HasSection(section))
        return true;
    return Update(path_, [&](ProfileText& text) {
        text.RemoveSections([&](const std::string& name) { return ProfileText::SameName(name, section); });
        return true;
    });
}

}  // namespace platform
