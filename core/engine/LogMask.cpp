#include "engine/LogMask.h"

#include <cctype>

#include "engine/Tags.h"

namespace LogMask {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Shortest digit run treated as a card number (payment card numbers have 13
// to 19 digits); a twelve-digit RRN stays readable.
constexpr std::size_t kMinPanDigits = 13;

}  // namespace

std::string Text(const std::string& text) {
    std::string out = text;
    const std::size_t n = out.size();
    // i never stands inside a digit run that is not dealt with yet.
    std::size_t i = 0;
    while (i + kMinPanDigits <= n) {
        // A run of kMinPanDigits digits from anywhere in [i, i + 12] covers
        // i + 12: without a digit there, none starts before i + 13. Texts
        // without card numbers (most of them) are crossed in long steps.
        const std::size_t probe = i + kMinPanDigits - 1;
        if (!IsDigit(out[probe])) {
            i = probe + 1;
            continue;
        }
        std::size_t start = probe;
        while (start > i && IsDigit(out[start - 1])) --start;
        std::size_t end = probe + 1;
        while (end < n && IsDigit(out[end])) ++end;
        if (end - start >= kMinPanDigits) {
            for (std::size_t k = start + 6; k + 4 < end; ++k) out[k] = '*';
            // Track data after the card number: separator, expiry, service
            // code and discretionary data are hidden whole.
            if (end < n && (out[end] == '=' || out[end] == 'D' || out[end] == '^')) {
                std::size_t k = end + 1;
                while (k < n && out[k] != '?' && out[k] != 0x1B && out[k] != '\n') out[k++] = '*';
                end = k;
            }
        }
        i = end;
    }
    return out;
}

std::string TlvBlock(const std::string& block) {
    std::string out = block;
    Tags::Walk(block, [&out](uint32_t id, std::size_t offset, std::size_t length) {
        if (Tags::IsSensitive(id))
            for (std::size_t k = offset; k < offset + length; ++k) out[k] = '*';
    });
    return out;
}

std::string Payload(const std::string& payload, bool isTlv) {
    if (isTlv) return TlvBlock(payload);
    static const std::string kSetTags = "SETTAGS:";
    if (payload.compare(0, kSetTags.size(), kSetTags) == 0)
        return kSetTags + TlvBlock(payload.substr(kSetTags.size()));
    // A block read from a contactless card is card data whole.
    static const std::string kCardData = "MF:DATA:";
    if (payload.compare(0, kCardData.size(), kCardData) == 0)
        return kCardData + std::string(payload.size() - kCardData.size(), '*');
    return Text(payload);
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
