#include "TestCards.h"

#include <cctype>
#include <cstdint>

#include "TagBlock.h"

namespace termsim {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool Leads(std::string_view leading, std::string_view from, std::string_view to) {
    const std::string_view head = leading.substr(0, from.size());
    return head.size() == from.size() && head >= from && head <= to;
}

// The test range of a brand and the digit that fills the number.
struct Brand {
    std::string_view bin;
    char fill;
};

// Card numbers begin with 2 to 6; other long digit runs (a merchant's
// number) are no card and keep what the log shows.
bool IsCardBrand(std::string_view leading) { return !leading.empty() && leading[0] >= '2' && leading[0] <= '6'; }

Brand BrandOf(std::string_view leading) {
    if (Leads(leading, "34", "34") || Leads(leading, "37", "37")) return {"378282", '0'};
    if (Leads(leading, "2200", "2204")) return {"220000", '0'};
    if (Leads(leading, "51", "55") || Leads(leading, "2221", "2720")) return {"555555", '5'};
    if (Leads(leading, "6011", "6011") || Leads(leading, "644", "649") || Leads(leading, "65", "65"))
        return {"601111", '1'};
    if (Leads(leading, "35", "35")) return {"353011", '0'};
    if (Leads(leading, "62", "62")) return {"620000", '0'};
    if (Leads(leading, "50", "50") || Leads(leading, "56", "69")) return {"676770", '0'};
    return {"411111", '1'};
}

char LuhnDigit(std::string_view body) {
    int sum = 0;
    bool twice = true;  // the digit left of the check digit is doubled
    for (auto it = body.rbegin(); it != body.rend(); ++it, twice = !twice) {
        int d = *it - '0';
        if (twice) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
    }
    return char('0' + (10 - sum % 10) % 10);
}

// Expiry 12/49, service code 101, then zeros: track data after a separator.
std::string TrackTail(std::size_t length) {
    std::string tail = "4912101";
    tail.resize(length, '0');
    return tail.substr(0, length);
}

// Digits and the separator 'D' packed two a byte into `length` bytes,
// padded with 'F'.
std::string Packed(std::string nibbles, std::size_t length) {
    nibbles.resize(length * 2, 'F');
    std::string out;
    for (std::size_t i = 0; i < nibbles.size(); i += 2) {
        auto value = [](char c) { return IsDigit(c) ? c - '0' : c - 'A' + 10; };
        out.push_back(static_cast<char>(value(nibbles[i]) << 4 | value(nibbles[i + 1])));
    }
    return out;
}

// Test data for a card tag's value of `length` bytes.
std::string TestTagValue(std::uint32_t id, std::size_t length, std::string_view leading) {
    const std::string pan = TestCardNumber(16, leading);
    switch (id) {
    case 0x5A:        // pan
    case 0x1F8436:    // nspk_pan
    case 0x1F831C: {  // loyalty_card_number
        // Thirteen bytes and more are the number's digits; fewer, the
        // digits packed two a byte.
        if (length >= 13) return TestCardNumber(length, leading);
        if (length >= 7) return Packed(TestCardNumber(std::min<std::size_t>(length * 2, 19), leading), length);
        return std::string(length, '\0');
    }
    case 0x57:    // track2_data
    case 0x1F75:  // loyalty_track2
        return Packed(pan + "D" + TrackTail(length * 2), length);
    case 0x1F70: {  // track1_data
        std::string track = "B" + pan + "^TEST/CARD^" + TrackTail(length);
        track.resize(length);
        return track;
    }
    default:
        return std::string(length, '0');
    }
}

}  // namespace

std::string TestCardNumber(std::size_t length, std::string_view leading) {
    const Brand brand = BrandOf(leading);
    std::string number(brand.bin);
    if (length < 13) length = 13;
    number.resize(length - 1, brand.fill);
    number.push_back(LuhnDigit(number));
    return number;
}

std::string MaskedCardLeading(std::string_view text) {
    const std::string masked = WithTestCards(text);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != masked[i]) {
            std::size_t start = i;
            while (start > 0 && IsDigit(text[start - 1])) --start;
            return std::string(text.substr(start, 6));
        }
    return {};
}

std::string WithTestCards(std::string_view text) {
    std::string out(text);
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Six digits, at least three '*', four digits: a number of 13 or
        // more digits with its middle hidden.
        if (i > 0 && IsDigit(text[i - 1])) continue;
        std::size_t k = i;
        while (k < n && IsDigit(text[k])) ++k;
        if (k - i != 6) continue;
        std::size_t stars = k;
        while (stars < n && text[stars] == '*') ++stars;
        std::size_t end = stars;
        while (end < n && IsDigit(text[end])) ++end;
        if (stars - k < 3 || end - stars != 4) continue;
        if (IsCardBrand(text.substr(i, 6))) {
            const std::string number = TestCardNumber(end - i, text.substr(i, 6));
            out.replace(i, number.size(), number);
        } else {
            out.replace(k, stars - k, std::string(stars - k, '0'));
        }
        // Track data after the number: separator, then hidden to its end.
        if (end + 1 < n && (text[end] == '=' || text[end] == 'D' || text[end] == '^') && text[end + 1] == '*') {
            std::size_t last = end + 1;
            while (last < n && text[last] == '*') ++last;
            out.replace(end + 1, last - end - 1, TrackTail(last - end - 1));
            end = last;
        }
        i = end - 1;
    }
    return out;
}

std::string WithTestCardTags(std::string_view block, std::string_view leading) {
    std::string out(block);
    TagCursor cursor(block);
    TagCursor::Value v;
    while (cursor.Next(v)) {
        if (!v.whole || !IsCardTag(v.id)) continue;
        out.replace(v.offset, v.length, TestTagValue(v.id, v.length, leading));
    }
    return WithTestCards(out);
}

}  // namespace termsim
