// Reader and writer of one profile file (the format of ProfileText.h), with
// the behaviour of the Windows profile functions the system relies on:
// - section and key names compare without case;
// - a missing file, section or key gives the caller's default;
// - the writer creates the file, the section and the key as needed, replaces
//   a value in place and keeps every other line;
// - a string read drops one pair of matching quotes around the value.
// Every read opens and parses the file anew, so a change made by another
// process is seen at once. Writes lock the file and replace it atomically
// (FileReplace.h). A garbled file reads as whatever lines make sense.
// Unlike the Windows functions, a file name without a folder is relative to
// the current directory. Blanks around a value are not kept.
#pragma once

#include <string>
#include <vector>

namespace platform {

class ProfileText;

class ProfileFile {
public:
    explicit ProfileFile(std::string path);

    const std::string& Path() const { return path_; }

    // GetPrivateProfileString: the value, or def when file, section or key is missing.
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& def) const;
    // GetPrivateProfileInt: optional blanks and sign, then the decimal digits
    // at the start of the value (0 when there are none, clamped to the int
    // range); def when the key is missing or its value is empty.
    int GetInt(const std::string& section, const std::string& key, int def) const;
    // GetString and GetInt of a document already read (ProfileText::Load):
    // several values of one reading of the file.
    static std::string StringIn(const ProfileText& text, const std::string& section, const std::string& key,
                                const std::string& def);
    static int IntIn(const ProfileText& text, const std::string& section, const std::string& key, int def);
    // GetPrivateProfileSection: the section's non-blank lines in file order,
    // "key=value" for entries, comment lines as they stand. Empty when missing.
    std::vector<std::string> GetSection(const std::string& section) const;
    // GetPrivateProfileSectionNames: section names in file order, each once.
    std::vector<std::string> GetSectionNames() const;
    bool HasSection(const std::string& section) const;

    // WritePrivateProfileString. False when the names or the value could not
    // be read back (empty names, "]" in a section, "=" in a key, line breaks)
    // or when the file cannot be written.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    // Removes a key or a whole section; true also when there was none.
    bool DeleteKey(const std::string& section, const std::string& key);
    bool DeleteSection(const std::string& section);

private:
    std::string path_;
};

}  // namespace platform
