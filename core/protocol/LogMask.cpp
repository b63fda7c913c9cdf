#include "protocol/LogMask.h"

#include <cctype>
#include <string_view>

#include "protocol/TagDictionary.h"
#include "protocol/Tlv.h"

namespace LogMask {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Shortest digit run treated as a card number (payment card numbers have 13
// to 19 digits); a twelve-digit RRN stays readable.
constexpr std::size_t kMinPanDigits = 13;

// The text with its card-number-like digit runs masked, or nothing when it
// has none: the copy is made only on the first digit to hide. Reading the
// original text all along is the same as reading the copy, since masking
// only ever changes what lies behind the reading position.
std::optional<std::string> MaskedText(const std::string& text) {
    std::optional<std::string> out;
    auto hide = [&](std::size_t k) {
        if (!out) out = text;
        (*out)[k] = '*';
    };
    const std::size_t n = text.size();
    // i never stands inside a digit run that is not dealt with yet.
    std::size_t i = 0;
    while (i + kMinPanDigits <= n) {
        // A run of kMinPanDigits digits from anywhere in [i, i + 12] covers
        // i + 12: without a digit there, none starts before i + 13. Texts
        // without card numbers (most of them) are crossed in long steps.
        const std::size_t probe = i + kMinPanDigits - 1;
        if (!IsDigit(text[probe])) {
            i = probe + 1;
            continue;
        }
        std::size_t start = probe;
        while (start > i && IsDigit(text[start - 1])) --start;
        std::size_t end = probe + 1;
        while (end < n && IsDigit(text[end])) ++end;
        if (end - start >= kMinPanDigits) {
            for (std::size_t k = start + 6; k + 4 < end; ++k) hide(k);
            // Track data after the card number: separator, expiry, service
            // code and discretionary data are hidden whole.
            if (end < n && (text[end] == '=' || text[end] == 'D' || text[end] == '^')) {
                std::size_t k = end + 1;
                while (k < n && text[k] != '?' && text[k] != 0x1B && text[k] != '\n') hide(k++);
                end = k;
            }
        }
        i = end;
    }
    return out;
}

}  // namespace

std::string Text(const std::string& text) {
    std::optional<std::string> masked = MaskedText(text);
    return masked ? std::move(*masked) : text;
}

std::string TlvBlock(const std::string& block) {
    std::string out = block;
    const std::size_t read = Tlv::Walk(block, [&out](uint32_t id, std::size_t offset, std::size_t length) {
        if (TagDictionary::IsSensitive(id))
            for (std::size_t k = offset; k < offset + length; ++k) out[k] = '*';
    });
    // A block cut short (a frame that never arrived whole) may end inside a
    // card tag's value, which the walk does not reach: what it could not
    // read is hidden whole.
    for (std::size_t k = read; k < out.size(); ++k) out[k] = '*';
    // A card number written as text into some other tag is masked as well.
    return Text(out);
}

namespace {

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The terminal's commands whose data is a tag block: the result tags and the
// card data it hands over. Their card tags are packed digits, which no
// search for digit runs finds, so they are masked by tag.
constexpr std::string_view kTagCommands[] = {"SETTAGS:", "SEND_CARD:"};

}  // namespace

std::optional<std::string> MaskedPayload(const std::string& payload, bool isTlv) {
    if (isTlv) return TlvBlock(payload);
    for (const std::string_view prefix : kTagCommands)
        if (StartsWith(payload, prefix))
            return std::string(prefix) + TlvBlock(payload.substr(prefix.size()));
    // A block read from a contactless card is card data whole.
    constexpr std::string_view kCardData = "MF:DATA:";
    if (StartsWith(payload, kCardData))
        return std::string(kCardData) + std::string(payload.size() - kCardData.size(), '*');
    return MaskedText(payload);
}

std::string Payload(const std::string& payload, bool isTlv) {
    std::optional<std::string> masked = MaskedPayload(payload, isTlv);
    return masked ? std::move(*masked) : payload;
}

std::string Payload(const std::string& payload) {
    return Payload(payload, false);
}

std::string Printable(const std::string& bytes) {
    std::string out = bytes;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '.';
    }
    return Text(out);
}

}  // namespace LogMask
