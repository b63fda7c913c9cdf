#include "Cp866.h"

#include <array>

#include "ri/Encoding.h"

namespace dorvixrun {

namespace {

using Table = std::array<unsigned char, 256>;

// Built once through iconv: the Cyrillic letters move (0xC0-0xEF to
// 0x80-0xAF, 0xF0-0xFF to 0xE0-0xEF, Ё and ё to 0xF0 and 0xF1), and so do
// the signs code page 866 also has ("№", "°", the no-break space).
Table MakeTable() {
    Table table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[byte] = static_cast<unsigned char>(byte);
        if (byte < 0x80)
            continue;
        const std::string one = ri::Encoding::Convert("CP1251", "CP866", std::string(1, static_cast<char>(byte)));
        if (one.size() == 1)
            table[byte] = static_cast<unsigned char>(one[0]);
    }
    return table;
}

}  // namespace

std::string ToCp866(std::string text) {
    static const Table table = MakeTable();
    for (char& c : text)
        c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    return text;
}

}  // namespace dorvixrun
