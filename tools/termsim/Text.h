// Texts of scenario files: backslash escapes, ${NAME} variables, glob
// patterns, and the printable form used by the frame record. The printable
// form uses the same escapes, so a recorded frame can be pasted into a
// scenario as it is.
#pragma once

#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace termsim {

// Raised for a malformed text; the scenario parser adds the line.
class TextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes the escapes of a scenario text:
//   \e ESC (0x1B)   \f FS (0x1C, the field separator of file commands)
//   \n \r \t \0 \s (space) \\ \$ and \xHH for any byte.
std::string Unescape(std::string_view text);

// Replaces ${NAME} by its value. Names missing from `vars` are left as they
// stand when `keepUnknown` is true, otherwise they raise TextError.
// "\$" is skipped over, so "\${X}" stays literal.
std::string Substitute(std::string_view text, const std::map<std::string, std::string>& vars,
                       bool keepUnknown);

// Names of the ${NAME} references in a text.
std::vector<std::string> VariablesIn(std::string_view text);

// Printable form of bytes: printable ASCII as it is, the escapes above for
// the rest, a trailing space as \s.
std::string Printable(std::string_view bytes);

// A glob over bytes: "*" any run of bytes, "?" one byte, "[...]" one byte of
// a set ("[0-9]", "[!\e]"), "|" between alternatives ("[0-9]*|ER": a number
// or "ER"); the text escapes apply, and "\*", "\?", "\[", "\]", "\|" stand
// for the characters themselves.
class Pattern {
public:
    static Pattern Parse(std::string_view source);
    bool Matches(std::string_view bytes) const;

private:
    enum class Kind { Byte, One, Run, Set };
    struct Element {
        Kind kind;
        unsigned char byte = 0;
        std::array<bool, 256> set{};
    };
    static bool Matches(const std::vector<Element>& elements, std::string_view bytes);

    std::vector<std::vector<Element>> alternatives_;
};

}  // namespace termsim
