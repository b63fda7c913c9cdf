// The profile file format (sections in square brackets, name=value lines),
// parsed line by line and kept that way, so a change rewrites only the lines
// it must and every other line (comments, blank lines, lines it cannot make
// sense of) stays as it was. This is the one parser of the format: the
// profile reader/writer and the registry store both build on it.
//
// Rules, those of the Windows profile functions:
// - section and key names compare without regard to ASCII case, after the
//   blanks (space, tab) around them are removed; bytes above 0x7F compare
//   exactly;
// - a value is the text after the first "=", blanks removed from both ends;
// - a line whose first non-blank character is ";" is a comment;
// - a section header is "[" name "]"; a line starting with "[" but without
//   "]" is not a header;
// - lines before the first header belong to no section;
// - a section that occurs twice is one section: lookups see both parts in
//   file order, and the first key found wins.
// Nothing here throws on odd input: any bytes parse into some document.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ProfileText {
public:
    struct Entry {
        std::string key;    // as written, blanks removed
        std::string value;  // after the first "=", blanks removed; empty without "="
        bool hasValue;      // the line had an "="
    };

    ProfileText() = default;
    explicit ProfileText(std::string_view bytes);

    // The file's content; a missing or unreadable file gives an empty document.
    static ProfileText Load(const std::string& path);
    // The same to read only, parsed once for as long as the file stays as
    // it was (FileSnapshots).
    static std::shared_ptr<const ProfileText> Read(const std::string& path);
    // The document as file bytes: every line ends in "\n".
    std::string Serialize() const;

    // Names a writer accepts: they must read back as written.
    static bool ValidSection(std::string_view section);
    static bool ValidKey(std::string_view key);
    static bool ValidValue(std::string_view value);

    bool HasSection(std::string_view section) const;
    // Section names in file order, each once, as first written.
    std::vector<std::string> SectionNames() const;
    // Value of key in section; nothing when either is missing.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    // Every non-comment line of the section in file order.
    std::vector<Entry> Entries(std::string_view section) const;
    // The section's non-blank lines as the profile interface lists them:
    // "key=value" for entries, other lines (comments included) as they stand.
    std::vector<std::string> SectionLines(std::string_view section) const;

    // Stores key=value: replaces the first matching line in place (keeping
    // the key's spelling), else adds the line at the end of the section,
    // else adds the section at the end of the document. False for names or
    // values that would not read back (see Valid*).
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    // Adds an empty section when there is none of that name.
    bool AddSection(std::string_view section);
    // Removes every line of the key in the section; true when one was there.
    bool RemoveKey(std::string_view section, std::string_view key);
    // Removes whole sections (header and lines) whose name the predicate
    // accepts; returns how many headers were removed.
    int RemoveSections(const std::function<bool(const std::string&)>& accept);

    // ASCII case-insensitive equality, the comparison of every name here.
    static bool SameName(std::string_view a, std::string_view b);

private:
    enum class Kind { Other, Blank, Comment, Header, Entry };
    struct Line {
        std::string raw;    // bytes of the line without its "\n"
        Kind kind = Kind::Other;
        std::string name;   // section name (Header) or key (Entry)
        std::string value;  // Entry only
        bool hasValue = false;
    };

    static Line ParseLine(std::string raw);
    // Calls visit for each line of every part of the section, with its index;
    // visit returns false to stop.
    void ForEachInSection(std::string_view section,
                          const std::function<bool(size_t)>& visit) const;

    std::vector<Line> lines_;
};

}  // namespace platform
