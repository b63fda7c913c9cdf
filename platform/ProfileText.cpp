/*
 * Parses profile bytes into one Line record per newline-separated line, each keeping its raw bytes
 * beside its kind, name and value, so Serialize writes every untouched line back byte for byte.
 * Every lookup walks lines_ through ForEachInSection, which switches on and off at each header, so
 * all parts of a repeated section are seen in file order. Edits work on lines_ directly: Set
 * replaces or inserts single lines built by ParseLine, and the removers drop lines without
 * touching the rest. Read shares one parsed document per file content between callers.
 */
#include "platform/ProfileText.h"

#include "platform/FileSnapshots.h"

#include <fstream>
#include <iterator>

namespace platform {

namespace {

// Only space and tab count as blanks; an all-blank text gives an empty view instead of reaching
// the substring with npos.
std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Folds byte by byte without the locale, so bytes above 0x7F stay as they are and compare exactly.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// CR and LF both count, since either would split or end a line once the text is written.
bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

// Sizes are compared after trimming, so " Main" and "main\t" match, while "Main" and "Mains" fail
// before the loop.
bool ProfileText::SameName(std::string_view a, std::string_view b) {
    a = TrimBlanks(a);
    b = TrimBlanks(b);
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// The kind comes from the first non-blank character once a trailing CR is dropped, so CRLF files
// parse as LF ones while raw keeps the CR. A "[" line without "]" stays Kind::Other and so neither
// starts nor ends a section; "[ Main ] ; note" is a Header named "Main", the text after the first
// "]" ignored.
ProfileText::Line ProfileText::ParseLine(std::string raw) {
    Line line;
    line.raw = std::move(raw);
    std::string_view text = line.raw;
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    text = TrimBlanks(text);
    if (text.empty()) {
        line.kind = Kind::Blank;
    } else if (text.front() == ';') {
        line.kind = Kind::Comment;
    } else if (text.front() == '[') {
        const auto close = text.find(']');
        if (close != std::string_view::npos) {
            line.kind = Kind::Header;
            line.name = TrimBlanks(text.substr(1, close - 1));
        }
    } else {
        // Any other line is an entry; without "=" the whole text is the key and hasValue stays
        // false, so "flag" lists as "flag" and reads as an empty value.
        line.kind = Kind::Entry;
        const auto eq = text.find('=');
        if (eq == std::string_view::npos) {
            line.name = text;
        } else {
            line.name = TrimBlanks(text.substr(0, eq));
            line.value = TrimBlanks(text.substr(eq + 1));
            line.hasValue = true;
        }
    }
    return line;
}

// Splits on LF only; a final LF adds no empty line because the loop stops once start reaches the
// end, so "a\n\nb\n" gives three lines: "a", a blank one and "b".
ProfileText::ProfileText(std::string_view bytes) {
    size_t start = 0;
    while (start < bytes.size()) {
        auto end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        lines_.push_back(ParseLine(std::string(bytes.substr(start, end - start))));
        start = end + 1;
    }
}

// Copies the shared document, so the caller can edit its copy without changing the one other
// readers hold.
ProfileText ProfileText::Load(const std::string& path) { return *Read(path); }

std::shared_ptr<const ProfileText> ProfileText::Read(const std::string& path) {
    // Never destroyed, as the cache: configuration may be read while the
    // process ends.
    static const auto* const empty = new std::shared_ptr<const ProfileText>(std::make_shared<const ProfileText>());
    static auto* const parsed = new MadeOfSnapshots<ProfileText>;
    const auto bytes = FileSnapshots::OfProcess().Read(path);
    // No bytes means the file could not be read; every such file then gets the same shared empty
    // document.
    return bytes ? parsed->Of(path, bytes, [](const std::string& text) { return ProfileText(text); }) : *empty;
}

// Each line gets a "\n", so a file without a final line end gains one on its next write, and a CR
// kept in raw survives, keeping CRLF lines as they were.
std::string ProfileText::Serialize() const {
    std::string out;
    for (const auto& line : lines_) {
        out += line.raw;
        out += '\n';
    }
    return out;
}

// Checked trimmed, as the name will be stored; a "]" inside would end the header early on reading
// back.
bool ProfileText::ValidSection(std::string_view section) {
    section = TrimBlanks(section);
    return !section.empty() && section.find(']') == std::string_view::npos && !HasLineBreak(section);
}

// A key starting with "[" or ";" would read back as a header or comment, and an "=" inside would
// move the split between key and value.
bool ProfileText::ValidKey(std::string_view key) {
    key = TrimBlanks(key);
    return !key.empty() && key.front() != '[' && key.front() != ';' &&
           key.find('=') == std::string_view::npos && !HasLineBreak(key);
}

// Blanks pass here but do not survive: ParseLine trims the value when the line is read back.
bool ProfileText::ValidValue(std::string_view value) {
    return !HasLineBreak(value);
}

void ProfileText::ForEachInSection(std::string_view section,
                                   const std::function<bool(size_t)>& visit) const {
    // Starts outside, so lines before the first header are never visited; the flag is reset at
    // every header, so each part of a repeated section is visited.
    bool inside = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Kind::Header) {
            inside = SameName(lines_[i].name, section);
            continue;
        }
        if (inside && !visit(i))
            return;
    }
}

bool ProfileText::HasSection(std::string_view section) const {
    for (const auto& line : lines_)
        if (line.kind == Kind::Header && SameName(line.name, section))
            return true;
    return false;
}

std::vector<std::string> ProfileText::SectionNames() const {
    std::vector<std::string> names;
    for (const auto& line : lines_) {
        if (line.kind != Kind::Header)
            continue;
        bool seen = false;
        // Keeps the spelling of the first header of each name; later headers differing only in
        // case or blanks are skipped.
        for (const auto& name : names)
            seen = seen || SameName(name, line.name);
        if (!seen)
            names.push_back(line.name);
    }
    return names;
}

std::optional<std::string> ProfileText::Find(std::string_view section, std::string_view key) const {
    std::optional<std::string> found;
    ForEachInSection(section, [&](size_t i) {
        const auto& line = lines_[i];
        if (line.kind == Kind::Entry && SameName(line.name, key)) {
            // Stops at the first match, so of a key written twice the earlier line wins, even
            // across parts of the section.
            found = line.value;
            return false;
        }
        return true;
    });
    return found;
}

std::vector<ProfileText::Entry> ProfileText::Entries(std::string_view section) const {
    std::vector<Entry> entries;
    ForEachInSection(section, [&](size_t i) {
        const auto& line = lines_[i];
        if (line.kind == Kind::Entry)
            entries.push_back({line.name, line.value, line.hasValue});
        return true;
    });
    return entries;
}

std::vector<std::string> ProfileText::SectionLines(std::string_view section) const {
    std::vector<std::string> out;
    ForEachInSection(section, [&](size_t i) {
        const auto& line = lines_[i];
        switch (line.kind) {
            case Kind::Entry:
                out.push_back(line.hasValue ? line.name + "=" + line.value : line.name);
                break;
            case Kind::Blank:
                break;
            // Comment and Other lines: raw without its CR, trimmed.
            default: {
                std::string_view text = line.raw;
                if (!text.empty() && text.back() == '\r')
                    text.remove_suffix(1);
                out.emplace_back(TrimBlanks(text));
                break;
            }
        }
        return true;
    });
    return out;
}

bool ProfileText::AddSection(std::string_view section) {
    if (!ValidSection(section))
        return false;
    if (HasSection(section))
        return true;
    // A blank line between sections keeps the file readable.
    if (!lines_.empty() && lines_.back().kind != Kind::Blank)
        lines_.push_back(ParseLine(""));
    std::string header = "[";
    header.append(TrimBlanks(section)).push_back(']');
    lines_.push_back(ParseLine(std::move(header)));
    return true;
}

bool ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
    if (!ValidSection(section) || !ValidKey(key) || !ValidValue(value))
        return false;

    // lines_.size() marks that no matching line was found.
    size_t match = lines_.size();
    ForEachInSection(section, [&](size_t i) {
        if (lines_[i].kind == Kind::Entry && SameName(lines_[i].name, key)) {
            match = i;
            return false;
        }
        return true;
    });
    if (match != lines_.size()) {
        // Rebuilt from the stored name, so the key keeps its spelling while its old blanks and
        // everything after the old "=" go.
        lines_[match] = ParseLine(lines_[match].name + "=" + std::string(value));
        return true;
    }

    // Cannot fail, as the section passed ValidSection above; it adds the header only when missing,
    // so the search below always stops at a header.
    AddSection(section);
    // After the last non-blank line of the section's first part.
    size_t header = 0;
    while (!(lines_[header].kind == Kind::Header && SameName(lines_[header].name, section)))
        ++header;
    // Example: lines "[A]", "x=1", "", "[B]": header is 0, insertAt ends at 2, so the new line
    // goes after "x=1" and before the blank line separating the sections.
    size_t insertAt = header + 1;
    for (size_t i = header + 1; i < lines_.size() && lines_[i].kind != Kind::Header; ++i)
        if (lines_[i].kind != Kind::Blank)
            insertAt = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  ParseLine(std::string(TrimBlanks(key)) + "=" + std::string(value)));
    return true;
}

bool ProfileText::RemoveKey(std::string_view section, std::string_view key) {
    std::vector<size_t> doomed;
    ForEachInSection(section, [&](size_t i) {
        if (lines_[i].kind == Kind::Entry && SameName(lines_[i].name, key))
            doomed.push_back(i);
        return true;
    });
    // Erasing from the back keeps the smaller indices still in doomed pointing at the right lines.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*it));
    return !doomed.empty();
}

int ProfileText::RemoveSections(const std::function<bool(const std::string&)>& accept) {
    std::vector<Line> kept;
    kept.reserve(lines_.size());
    int removed = 0;
    // Starts false, so lines before the first header are always kept; a dropped section takes its
    // comments and blank lines with it up to the next header.
    bool dropping = false;
    for (auto& line : lines_) {
        if (line.kind == Kind::Header) {
            dropping = accept(line.name);
            // A section written in two parts counts twice.
            removed += dropping ? 1 : 0;
        }
        if (!dropping)
            kept.push_back(std::move(line));
    }
    lines_ = std::move(kept);
    return removed;
}

}  // namespace platform
