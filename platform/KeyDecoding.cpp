// The decoder of the keys a terminal sends (DecodeKey in ConsoleKeys.h),
// apart from the terminal itself: the Windows build reads a console's keys
// as events but still decodes bytes that come from a file or a pipe.
#include "platform/ConsoleKeys.h"

namespace platform {

namespace {

// Escape sequences of terminals are a few bytes; anything longer is garbage.
constexpr std::size_t kLongestSequence = 16;

int KeyOfFinal(char final, int number) {
    switch (final) {
        case 'A': return VirtualKey::Up;
        case 'B': return VirtualKey::Down;
        case 'C': return VirtualKey::Right;
        case 'D': return VirtualKey::Left;
        case 'H': return VirtualKey::Home;
        case 'F': return VirtualKey::End;
        case 'P': return VirtualKey::F1;
        case 'Q': return VirtualKey::F1 + 1;
        case 'R': return VirtualKey::F1 + 2;
        case 'S': return VirtualKey::F1 + 3;
        case '~': break;
        default: return 0;
    }
    switch (number) {
        case 1: case 7: return VirtualKey::Home;
        case 2: return VirtualKey::Insert;
        case 3: return VirtualKey::Delete;
        case 4: case 8: return VirtualKey::End;
        case 5: return VirtualKey::PageUp;
        case 6: return VirtualKey::PageDown;
        default: break;
    }
    if (number >= 11 && number <= 15) return VirtualKey::F1 + (number - 11);  // F1..F5
    if (number >= 17 && number <= 21) return VirtualKey::F1 + 5 + (number - 17);  // F6..F10
    if (number == 23 || number == 24) return VirtualKey::F1 + 10 + (number - 23);  // F11, F12
    return 0;
}

// An escape sequence that has not come whole: the Escape key when nothing
// more is to come, else "wait for more".
int CutShort(std::string_view bytes, std::size_t* used, bool complete) {
    if (complete || bytes.size() >= kLongestSequence) {
        *used = bytes.size() < kLongestSequence ? bytes.size() : kLongestSequence;
        return VirtualKey::Escape;
    }
    *used = 0;
    return 0;
}

// ESC [ parameters intermediates final, as the arrow and editing keys send it.
int DecodeCsi(std::string_view bytes, std::size_t* used, bool complete) {
    std::size_t i = 2;
    // The Linux console's F1..F5: ESC [ [ A..E.
    if (i < bytes.size() && bytes[i] == '[') {
        if (bytes.size() < 4) return CutShort(bytes, used, complete);
        *used = 4;
        return bytes[3] >= 'A' && bytes[3] <= 'E' ? VirtualKey::F1 + (bytes[3] - 'A') : 0;
    }
    int number = 0;
    bool inFirst = true;
    while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) {
        if (bytes[i] >= '0' && bytes[i] <= '9') {
            if (inFirst && number < 1000) number = number * 10 + (bytes[i] - '0');
        } else {
            inFirst = false;
        }
        ++i;
    }
    while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
    if (i >= bytes.size() || i >= kLongestSequence) return CutShort(bytes, used, complete);
    *used = i + 1;
    const char final = bytes[i];
    if (final < 0x40 || final > 0x7E) return 0;
    return KeyOfFinal(final, number);
}

}  // namespace

int DecodeKey(std::string_view bytes, std::size_t* used, bool complete) {
    *used = 0;
    if (bytes.empty()) return 0;
    const auto c = static_cast<unsigned char>(bytes[0]);
    if (c == 0x1B) {
        if (bytes.size() == 1) return CutShort(bytes, used, complete);
        if (bytes[1] == '[') return DecodeCsi(bytes, used, complete);
        if (bytes[1] == 'O') {  // ESC O final: the keypad's application mode
            if (bytes.size() < 3) return CutShort(bytes, used, complete);
            *used = 3;
            return KeyOfFinal(bytes[2], 0);
        }
        // Escape, then another key of its own.
        *used = 1;
        return VirtualKey::Escape;
    }
    *used = 1;
    if (c == '\r' || c == '\n') return VirtualKey::Return;
    if (c == 0x7F || c == 0x08) return VirtualKey::Back;
    if (c == '\t') return VirtualKey::Tab;
    if (c == ' ') return VirtualKey::Space;
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    return 0;
}

}  // namespace platform
