/*
 * Turns operator keys into dialog outcomes, one small state machine per kind of dialog, and maps
 * keys to virtual-key codes. A screen calls Press for each key and reads Marked, Yes, Text or
 * Shown to draw the state. It keeps handing in keys while Press returns Pending; Answered or
 * Cancelled ends the dialog. LineEditor checks each typed character against its character set, its
 * mode and its byte limit before keeping it.
 */
#include "Choices.h"

namespace dialogslib {

int VirtualKey(const Key& key) {
    switch (key.kind) {
        case Key::Kind::Enter: return 13;
        case Key::Kind::Escape: return 27;
        case Key::Kind::Backspace: return 8;
        case Key::Kind::Tab: return 9;
        case Key::Kind::Left: return 37;
        case Key::Kind::Up: return 38;
        case Key::Kind::Right: return 39;
        case Key::Kind::Down: return 40;
        case Key::Kind::Pick: return 0;
        case Key::Kind::Character: break;
    }
    // Letters are folded to upper case, so 'a' gives 65. Punctuation and non-ASCII characters give
    // 0.
    const char32_t c = key.character;
    if (c == U' ' || (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z')) return static_cast<int>(c);
    if (c >= U'a' && c <= U'z') return static_cast<int>(c - U'a' + U'A');
    return 0;
}

Outcome MenuChoice::Press(const Key& key) {
    // An empty menu is cancelled by any key, which also keeps the modulo below from dividing by
    // zero.
    if (count_ == 0) return Outcome::Cancelled;
    switch (key.kind) {
        case Key::Kind::Escape: return Outcome::Cancelled;
        case Key::Kind::Enter: return Outcome::Answered;
        // Adding count_ - 1 instead of subtracting 1 wraps without unsigned underflow: with count
        // 5, marked 0 becomes 4.
        case Key::Kind::Up: marked_ = (marked_ + count_ - 1) % count_; return Outcome::Pending;
        case Key::Kind::Down: marked_ = (marked_ + 1) % count_; return Outcome::Pending;
        case Key::Kind::Pick:
            // A pick past the last item is ignored, and the menu stays open.
            if (key.choice >= count_) return Outcome::Pending;
            marked_ = key.choice;
            return Outcome::Answered;
        case Key::Kind::Character:
            if (key.character >= U'1' && key.character <= U'9') {
                // For example, '3' gives item 2. Only the first nine items can be taken by digit.
                const std::size_t item = key.character - U'1';
                if (item < count_) {
                    marked_ = item;
                    return Outcome::Answered;
                }
            }
            return Outcome::Pending;
        default: return Outcome::Pending;
    }
}

Outcome YesNoChoice::Press(const Key& key) {
    switch (key.kind) {
        case Key::Kind::Escape: return Outcome::Cancelled;
        case Key::Kind::Enter: return Outcome::Answered;
        case Key::Kind::Left:
        case Key::Kind::Right:
        case Key::Kind::Up:
        case Key::Kind::Down:
        // With only two answers, every moving key simply switches between them.
        case Key::Kind::Tab: yes_ = !yes_; return Outcome::Pending;
        case Key::Kind::Pick:
            // A pick of 0 means yes and 1 means no; any other pick is ignored.
            if (key.choice > 1) return Outcome::Pending;
            yes_ = key.choice == 0;
            return Outcome::Answered;
        case Key::Kind::Character:
            switch (key.character) {
                case U'y': case U'Y': case U'д': case U'Д': case U'1': yes_ = true; return Outcome::Answered;
                case U'n': case U'N': case U'н': case U'Н': case U'0': yes_ = false; return Outcome::Answered;
                default: return Outcome::Pending;
            }
        default: return Outcome::Pending;
    }
}

LineEditor::LineEditor(std::u32string initial, Charset charset, std::size_t byteLimit, EditMode mode)
    : text_(std::move(initial)), charset_(charset), byteLimit_(byteLimit), mode_(mode) {}

bool LineEditor::Accepts(char32_t c) const {
    // Control characters, DEL and characters the charset cannot encode are refused before the
    // digits-only check.
    if (c < 0x20 || c == 0x7F || !Representable(c, charset_)) return false;
    return !mode_.digitsOnly || (c >= U'0' && c <= U'9');
}

Outcome LineEditor::Press(const Key& key) {
    switch (key.kind) {
        case Key::Kind::Escape: return Outcome::Cancelled;
        case Key::Kind::Enter: return Outcome::Answered;
        case Key::Kind::Backspace:
            // Backspace on untouched initial text removes only its last character, but it unmarks
            // the text, so later typing appends instead of replacing.
            initial_ = false;
            if (!text_.empty()) text_.pop_back();
            return Outcome::Pending;
        case Key::Kind::Character: {
            if (!Accepts(key.character)) return Outcome::Pending;
            // The first accepted character replaces the initial text instead of being appended to
            // it.
            std::u32string next = initial_ ? std::u32string() : text_;
            next.push_back(key.character);
            // The limit is checked on the encoded candidate. If it is too long, the key is dropped
            // and the text and initial_ stay as they were: with a limit of 4 in a one-byte
            // charset, "abcd" refuses 'e'.
            if (Encode(next, charset_).size() <= byteLimit_) {
                text_ = std::move(next);
                initial_ = false;
            }
            return Outcome::Pending;
        }
        default: return Outcome::Pending;
    }
}

std::u32string LineEditor::Shown() const {
    return mode_.hidden ? std::u32string(text_.size(), U'*') : text_;
}

}  // namespace dialogslib
