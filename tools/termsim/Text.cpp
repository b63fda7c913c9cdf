/*
 * Turns scenario texts into bytes and back. DecodeEscape and Unescape decode backslash escapes,
 * Substitute and VariablesIn handle ${NAME} references, Printable renders bytes with the same
 * escapes, and Pattern compiles a glob into alternatives of elements that Matches walks.
 * Substitute copies every escape pair through undecoded, so substitution works on the raw text and
 * a "\${" survives it for Unescape to turn into a literal "${". Pattern::Parse decodes escapes
 * itself and lets the glob's special characters be quoted only there.
 */
#include "Text.h"

#include <cstdio>

namespace termsim {
namespace {

// Value of one hexadecimal digit in either case, or -1 for any other character, which every caller
// treats as an error.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes the escape that starts at text[i] (a backslash); advances i past
// it. Characters in `literal` may follow the backslash and stand for
// themselves (the pattern's wildcards).
unsigned char DecodeEscape(std::string_view text, std::size_t& i, std::string_view literal) {
    // A lone trailing backslash has nothing to decode, so it is refused instead of reading past
    // the end.
    if (i + 1 >= text.size()) throw TextError("a backslash ends the text");
    const char c = text[i + 1];
    // i now points just past the escape letter; only \x consumes more characters.
    i += 2;
    switch (c) {
    case 'e': return 0x1B;
    case 'f': return 0x1C;
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case '0': return 0x00;
    case 's': return ' ';
    case '\\': return '\\';
    case '$': return '$';
    // Exactly two digits must follow: "\x1b" yields 0x1B and moves i four places in all, while
    // "\x1" or "\xg0" throws; the size checks keep a short text from being read past its end.
    case 'x': {
        const int hi = i < text.size() ? HexDigit(text[i]) : -1;
        const int lo = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0) throw TextError("\\x needs two hexadecimal digits");
        i += 2;
        return static_cast<unsigned char>(hi * 16 + lo);
    }
    default:
        // Unescape passes an empty literal set, so there every other letter is an error;
        // Pattern::Parse passes its wildcards, so "\*" becomes a plain asterisk.
        if (literal.find(c) != std::string_view::npos) return static_cast<unsigned char>(c);
        throw TextError(std::string("unknown escape \\") + c);
    }
}

}  // namespace

std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // DecodeEscape advances i itself, so only the plain branch increments it here.
        if (text[i] == '\\') out.push_back(static_cast<char>(DecodeEscape(text, i, "")));
        else out.push_back(text[i++]);
    }
    return out;
}

std::string Substitute(std::string_view text, const std::map<std::string, std::string>& vars,
                       bool keepUnknown) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // An escape pair is copied undecoded, which keeps "\${X}" literal and keeps "\\" from
        // being read as the start of "\$". A backslash as the very last character falls through
        // and is copied alone.
        if (text[i] == '\\' && i + 1 < text.size()) {
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '{') {
            // The name runs to the first "}", so "${A}}" names A and leaves one "}" in the output,
            // and "${}" looks up the empty name.
            const std::size_t close = text.find('}', i + 2);
            if (close == std::string_view::npos) throw TextError("\"${\" without a closing \"}\"");
            const std::string name(text.substr(i + 2, close - i - 2));
            const auto found = vars.find(name);
            if (found != vars.end()) out.append(found->second);
            else if (keepUnknown) out.append(text.substr(i, close + 1 - i));
            else throw TextError("unknown variable ${" + name + "}");
            // Inserted values are not scanned again, so a value that itself holds "${...}" goes
            // into the output as it stands.
            i = close + 1;
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

std::vector<std::string> VariablesIn(std::string_view text) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips the character after a backslash as Substitute does, so "\${X}" is not listed;
        // repeated names are listed once per occurrence, in order.
        if (text[i] == '\\') { ++i; continue; }
        if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '{') {
            const std::size_t close = text.find('}', i + 2);
            // An unclosed "${" ends the scan quietly, where Substitute would raise.
            if (close == std::string_view::npos) break;
            names.emplace_back(text.substr(i + 2, close - i - 2));
            // The loop's ++i then steps past the closing brace.
            i = close;
        }
    }
    return names;
}

// Unescape of the result gives back the input bytes: each escape written here is one Unescape
// decodes, and '$' and other printable ASCII pass through unchanged.
std::string Printable(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case 0x1B: out += "\\e"; continue;
        case 0x1C: out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\\': out += "\\\\"; continue;
        default: break;
        }
        // Only a space in the final position becomes "\s", so a trailing blank stays visible: "a b
        // " gives "a b\s".
        if (c == ' ' && i + 1 == bytes.size()) out += "\\s";
        else if (c >= 0x20 && c < 0x7F) out.push_back(static_cast<char>(c));
        else {
            // Room for "\x", two digits and the terminator: byte 0x00 shows as "\x00", 0x7F as
            // "\x7F".
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

Pattern Pattern::Parse(std::string_view source) {
    // Characters a backslash may quote inside a pattern, on top of the text escapes.
    constexpr std::string_view kLiteral = "*?[]!-|";
    Pattern p;
    // Parsing starts with one empty alternative, so an empty source matches only empty bytes, and
    // "a|" also accepts empty bytes.
    p.alternatives_.emplace_back();
    for (std::size_t i = 0; i < source.size();) {
        Element e{};
        const char c = source[i];
        if (c == '|') {
            p.alternatives_.emplace_back();
            ++i;
            continue;
        }
        if (c == '*') {
            e.kind = Kind::Run;
            ++i;
        } else if (c == '?') {
            e.kind = Kind::One;
            ++i;
        } else if (c == '[') {
            e.kind = Kind::Set;
            ++i;
            bool negate = false;
            // "!" negates only as the first member; anywhere else it is a plain byte.
            if (i < source.size() && source[i] == '!') { negate = true; ++i; }
            bool any = false;
            while (true) {
                if (i >= source.size()) throw TextError("\"[\" without a closing \"]\"");
                // A "]" right after "[" or "[!" is a member, not the end: "[]a]" is the set of "]"
                // and "a".
                if (source[i] == ']' && any) { ++i; break; }
                auto next = [&]() -> unsigned char {
                    if (source[i] == '\\') return DecodeEscape(source, i, kLiteral);
                    return static_cast<unsigned char>(source[i++]);
                };
                const unsigned char from = next();
                unsigned char to = from;
                // A "-" just before "]" is taken literally, so "[a-]" holds "a" and "-"; both ends
                // of a range may be escapes, as in "[\x00-\x1F]".
                if (i + 1 < source.size() && source[i] == '-' && source[i + 1] != ']') {
                    ++i;
                    if (i >= source.size()) throw TextError("\"[\" without a closing \"]\"");
                    to = next();
                    if (to < from) throw TextError("a range in \"[...]\" runs backwards");
                }
                // v is unsigned rather than unsigned char, so the loop ends when to is 0xFF
                // instead of wrapping around.
                for (unsigned v = from; v <= to; ++v) e.set[v] = true;
                any = true;
            }
            // Negation flips all 256 entries after the members are collected, so "[!\e]" accepts
            // every byte except ESC.
            if (negate)
                for (auto& b : e.set) b = !b;
        } else {
            e.kind = Kind::Byte;
            // Outside a set the text escapes and the quoted wildcards both give a literal byte.
            e.byte = c == '\\' ? DecodeEscape(source, i, kLiteral) : static_cast<unsigned char>(source[i++]);
        }
        // Each element joins the latest alternative, the one opened by the last "|".
        p.alternatives_.back().push_back(e);
    }
    return p;
}

// True as soon as any alternative matches the whole input, tried in source order.
bool Pattern::Matches(std::string_view bytes) const {
    for (const std::vector<Element>& elements : alternatives_)
        if (Matches(elements, bytes)) return true;
    return false;
}

// Matches the whole input, not a prefix. For "a*b" against "axxb": "a" matches, "*" records
// element 1 and byte 1, "b" fails on each "x" so the star takes one more byte each time, and "b"
// finally matches byte 3.
bool Pattern::Matches(const std::vector<Element>& elements, std::string_view bytes) {
    // The usual glob walk: remember the last "*" and, on a mismatch, let it
    // swallow one more byte. Linear in practice, never exponential.
    std::size_t e = 0, b = 0;
    std::size_t starElement = std::string_view::npos, starByte = 0;
    while (b < bytes.size()) {
        if (e < elements.size() && elements[e].kind == Kind::Run) {
            starElement = e++;
            starByte = b;
            continue;
        }
        if (e < elements.size()) {
            const Element& el = elements[e];
            const auto c = static_cast<unsigned char>(bytes[b]);
            if (el.kind == Kind::One || (el.kind == Kind::Byte && el.byte == c) ||
                (el.kind == Kind::Set && el.set[c])) {
                ++e;
                ++b;
                continue;
            }
        }
        // With no earlier "*", a mismatch or elements running out before the bytes is final.
        if (starElement == std::string_view::npos) return false;
        // Retries the element after the star one byte further on, so the star has taken every byte
        // from its start up to starByte.
        e = starElement + 1;
        b = ++starByte;
    }
    while (e < elements.size() && elements[e].kind == Kind::Run) ++e;
    return e == elements.size();
}

}  // namespace termsim
