// The profile format (sections and name=value lines) that the INI files and
// the registry store share, and the INI file's own section parser: any bytes
// parse, lookups agree with what was read, and a document written back reads
// as the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/INI.h"
#include "platform/ProfileText.h"
#include "support/FuzzEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    platform::ProfileText document(bytes);
    const std::string written = document.Serialize();
    if (platform::ProfileText(written).Serialize() != written) std::abort();
    for (const std::string& section : document.SectionNames()) {
        if (!document.HasSection(section)) std::abort();
        for (const auto& entry : document.Entries(section))
            if (entry.hasValue && !document.Find(section, entry.key)) std::abort();
        document.SectionLines(section);
    }

    // A change is found afterwards, its value without the blanks around it
    // (as the profile functions read values).
    const auto [section, rest] = fuzzing::SplitAt(bytes.substr(0, 64), "\n");
    const auto [key, value] = fuzzing::SplitAt(rest, "=");
    if (document.Set(section, key, value)) {
        const auto found = document.Find(section, key);
        const auto first = value.find_first_not_of(" \t");
        const std::string_view trimmed =
            first == std::string_view::npos ? std::string_view() : value.substr(first, value.find_last_not_of(" \t") - first + 1);
        if (!found || *found != trimmed) std::abort();
        if (!document.RemoveKey(section, key)) std::abort();
    }

    ri::INI ini(fuzzing::InputFile("profile.ini", bytes));
    ini.ReadIniFile();
    std::vector<std::string> sections;
    ini.GetSections(&sections);
    for (const std::string& name : sections) {
        ri::INI::DataList list;
        ini.GetSection(name, &list);
        for (const auto& item : list) ini.GetStr(name, item.name, "");
    }
    ini.GetMainInt("LogType", 2);
    return 0;
}
