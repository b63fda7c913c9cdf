/*
 * Converts text between character sets given by iconv-style names, using Windows code pages. The
 * constructor maps each name to a code page and drops any page the system does not know. Run needs
 * both pages and otherwise returns empty text. It decodes the input to UTF-16, then encodes that
 * to the target, dropping whatever does not convert. ConsoleCharset names the console's output
 * page in a form CodePage reads back.
 */
#include "platform/CharsetConversion.h"

#include <windows.h>

#include <cctype>
#include <optional>

namespace platform {
namespace {

// The code page of an iconv character-set name; none when unknown.
std::optional<UINT> CodePage(std::string name) {
    // Names are upper-cased so that matching ignores case.
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    // For example, "cp1251" becomes "CP1251", matches "CP" followed by digits only, and yields
    // 1251. "CP" alone fails the size test, and "CPX" fails the digit test.
    for (const char* prefix : {"WINDOWS-", "CP", "IBM"}) {
        const std::string p = prefix;
        if (name.compare(0, p.size(), p) == 0 && name.size() > p.size() &&
            name.find_first_not_of("0123456789", p.size()) == std::string::npos)
            return UINT(std::stoul(name.substr(p.size())));
    }
    if (name == "UTF-8" || name == "UTF8") return CP_UTF8;
    if (name == "KOI8-R") return 20866;
    if (name == "KOI8-U") return 21866;
    if (name == "ISO-8859-5") return 28595;
    if (name == "ISO-8859-1" || name == "LATIN1") return 28591;
    if (name == "ASCII" || name == "US-ASCII" || name == "ANSI_X3.4-1968") return 20127;
    return std::nullopt;
}

bool Known(UINT page) {
    CPINFO info;
    // UTF-8 is accepted directly; every other page must be one that GetCPInfo knows.
    return page == CP_UTF8 || GetCPInfo(page, &info);
}

}  // namespace

struct CharsetConversion::State {
    std::optional<UINT> from;
    std::optional<UINT> to;
};

CharsetConversion::CharsetConversion(const std::string& from, const std::string& to)
    : state_(std::make_unique<State>()) {
    state_->from = CodePage(from);
    state_->to = CodePage(to);
    if (state_->from && !Known(*state_->from)) state_->from.reset();
    if (state_->to && !Known(*state_->to)) state_->to.reset();
}

CharsetConversion::~CharsetConversion() = default;

bool CharsetConversion::Usable() const { return state_->from && state_->to; }

std::string CharsetConversion::Run(std::string_view text) {
    if (!Usable() || text.empty()) return {};
    const UINT from = *state_->from;
    const UINT to = *state_->to;
    // Decoded strictly, byte run by byte run: a byte that does not decode is
    // skipped, as iconv's callers here expect.
    std::wstring wide;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = 1;
        int n = 0;
        wchar_t units[2];
        // Grows the run from 1 to 4 bytes until it decodes. For the UTF-8 bytes D0 96, one byte
        // fails, two bytes give one unit, and at moves on by 2.
        for (; length <= 4 && at + length <= text.size(); ++length) {
            n = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data() + at, int(length), units, 2);
            if (n > 0) break;
        }
        if (n > 0) {
            wide.append(units, std::size_t(n));
            at += length;
        } else {
            ++at;
        }
    }
    // Encoded one character at a time: one the target has not is skipped.
    std::string out;
    for (std::size_t i = 0; i < wide.size();) {
        // A high surrogate goes with its partner so that the character is encoded whole.
        const std::size_t units = IS_HIGH_SURROGATE(wide[i]) && i + 1 < wide.size() ? 2 : 1;
        char bytes[8];
        BOOL defaulted = FALSE;
        const int n = WideCharToMultiByte(to, 0, wide.data() + i, int(units), bytes, sizeof bytes, nullptr,
                                          to == CP_UTF8 ? nullptr : &defaulted);
        if (n > 0 && !defaulted) out.append(bytes, std::size_t(n));
        i += units;
    }
    return out;
}

std::string ConsoleCharset() {
    const UINT page = GetConsoleOutputCP();
    // GetConsoleOutputCP returns 0 when it fails, and the name is then empty.
    if (page == 0) return "";
    return page == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(page);
}

}  // namespace platform
