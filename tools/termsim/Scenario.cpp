/*
 * Parses scenario text into steps, reporting each mistake as a ScenarioError that names the origin
 * and line. Parser splits the text into lines, and Block reads them in order, recursing one depth
 * deeper for each "repeat" body, which must close with "end". Every text argument passes through
 * Resolve, which fills in the scenario's variables, and its escapes or pattern are checked when
 * parsed. The bank_ flag records use of the bank host, from bank steps or from
 * ${BANK_ADDR}/${BANK_PORT}, and Run copies it into the scenario. Load reads a whole file and
 * hands it to Parse.
 */
#include "Scenario.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include "Text.h"
#include "Tlv.h"

namespace termsim {
namespace {

// 24 hours is 86,400,000 ms, which still fits in an int.
constexpr int kMaxMillis = 24 * 3600 * 1000;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Splits off the first blank-separated word.
std::string_view NextWord(std::string_view& rest) {
    rest = Trim(rest);
    std::size_t end = 0;
    while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
    std::string_view word = rest.substr(0, end);
    rest = Trim(rest.substr(end));
    return word;
}

bool IsName(std::string_view s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

class Parser {
public:
    Parser(std::string_view text, std::string origin, std::map<std::string, std::string> vars)
        : origin_(std::move(origin)), vars_(std::move(vars)) {
        std::size_t start = 0;
        // Using <= means a text ending in '\n' gives a last empty line and an empty text gives one
        // empty line, so a line's number is always its index plus one.
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            // Dropping a trailing '\r' lets CRLF files parse like LF files.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines_.emplace_back(line);
            if (end == text.size()) break;
            start = end + 1;
        }
    }

    Scenario Run() {
        Scenario s;
        s.origin = origin_;
        std::size_t i = 0;
        s.steps = Block(i, s, 0);
        // The scenario uses the bank host if either the parse or the Scenario itself says so.
        bank_ = bank_ || s.usesBank;
        s.usesBank = bank_;
        return s;
    }

private:
    [[noreturn]] void Fail(int line, const std::string& message) const {
        throw ScenarioError(origin_, line, message);
    }

    // Reads steps until "end" (inside a block, depth > 0) or the end of text.
    std::vector<Step> Block(std::size_t& i, Scenario& s, int depth) {
        std::vector<Step> steps;
        // For a repeat body, i already points one past the "repeat" line, so as a 1-based number
        // it names that line: repeat at index 4 makes opened 5, which is the repeat's line number.
        const int opened = static_cast<int>(i);
        bool dropped = false;
        for (; i < lines_.size(); ++i) {
            const int lineNo = static_cast<int>(i) + 1;
            std::string_view rest = Trim(lines_[i]);
            if (rest.empty()) continue;
            if (rest.front() == '#') {
                // Only a comment at top level before any step becomes the title; "set" and
                // "greeting" lines do not count as steps, so a comment after them can still be the
                // title.
                if (s.title.empty() && steps.empty() && depth == 0) s.title = Trim(rest.substr(1));
                continue;
            }
            const std::string_view line = rest;
            const std::string_view keyword = NextWord(rest);
            // Block returns with i on the "end" line, and the caller's ++i moves past it.
            if (keyword == "end") {
                if (depth == 0) Fail(lineNo, "\"end\" without a block to close");
                return steps;
            }
            // After "drop", only blank and comment lines may follow, since "end" at depth 0 is
            // rejected as well.
            if (dropped) Fail(lineNo, "nothing can follow \"drop\"");
            Step step;
            step.line = lineNo;
            step.source = std::string(line);
            if (keyword == "send" || keyword == "send-raw") {
                step.kind = keyword == "send" ? StepKind::Send : StepKind::SendRaw;
                // The whole line is passed so that Text can strip the keyword itself and keep the
                // argument's inner blanks exactly as written.
                step.text = Text(lineNo, lines_[i], keyword, false);
                if (step.kind == StepKind::SendRaw && step.text.empty()) Fail(lineNo, "\"send-raw\" needs the bytes");
            } else if (keyword == "expect") {
                step.kind = StepKind::Expect;
                step.text = Text(lineNo, lines_[i], keyword, false);
            } else if (keyword == "match") {
                step.kind = StepKind::Match;
                step.text = Text(lineNo, lines_[i], keyword, true);
            } else if (keyword == "send-tags" || keyword == "expect-tags") {
                // "send-tags" becomes an ordinary Send whose bytes are the encoded tags in order,
                // while "expect-tags" keeps its tags to check against.
                step.kind = keyword == "send-tags" ? StepKind::Send : StepKind::ExpectTags;
                step.text = Text(lineNo, lines_[i], keyword, false);
                // Tags starts on the line after the keyword and leaves i on its "end" line.
                step.tags = Tags(++i);
                if (step.kind == StepKind::Send) {
                    for (const auto& t : step.tags) step.bytes += EncodeTlv(t.id, t.value);
                    step.tags.clear();
                }
            } else if (keyword == "bank-reply" || keyword == "bank-received") {
                step.kind = keyword == "bank-reply" ? StepKind::BankReply : StepKind::BankReceived;
                step.text = Text(lineNo, lines_[i], keyword, false);
                bank_ = true;
            } else if (keyword == "wait" || keyword == "silent" || keyword == "timeout") {
                step.kind = keyword == "wait"     ? StepKind::Wait
                            : keyword == "silent" ? StepKind::Silent
                                                  : StepKind::Timeout;
                step.millis = Duration(lineNo, rest);
            } else if (keyword == "closed" || keyword == "drop") {
                if (!rest.empty()) Fail(lineNo, "\"" + std::string(keyword) + "\" takes no argument");
                step.kind = keyword == "closed" ? StepKind::Closed : StepKind::Drop;
                if (step.kind == StepKind::Drop) {
                    // A "drop" inside any block fails, so at most one drop exists and it sits at
                    // top level.
                    if (depth > 0) Fail(lineNo, "\"drop\" cannot be repeated");
                    dropped = true;
                }
            } else if (keyword == "nak") {
                step.kind = StepKind::Nak;
                // The flag is true for "ignore" and false for "expect".
                if (rest == "ignore") step.flag = true;
                else if (rest == "expect") step.flag = false;
                else Fail(lineNo, "\"nak\" takes \"ignore\" or \"expect\"");
            } else if (keyword == "repeat") {
                step.kind = StepKind::Repeat;
                int n = 0;
                const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), n);
                // The count must use up the whole argument and be at least 1: "3x", "0" and "-2"
                // all fail.
                if (rest.empty() || r.ec != std::errc() || r.ptr != rest.data() + rest.size() || n < 1)
                    Fail(lineNo, "\"repeat\" needs a count of 1 or more");
                step.count = n;
                ++i;
                step.body = Block(i, s, depth + 1);
                if (i >= lines_.size()) Fail(lineNo, "\"repeat\" without \"end\"");
            } else if (keyword == "set") {
                const std::string name(NextWord(rest));
                if (!IsName(name)) Fail(lineNo, "\"set\" needs a name and a value");
                if (name == kBankAddrVar || name == kBankPortVar)
                    Fail(lineNo, "${" + name + "} is filled in by the bank host");
                // "set" makes no step: the value is resolved now, so it applies only to the lines
                // after it, and it cannot refer to the bank variables.
                vars_[name] = Resolve(lineNo, rest, false);
                continue;
            } else if (keyword == "greeting") {
                // A greeting is accepted only at top level before any step, and it is unescaped
                // when it is parsed.
                if (depth > 0 || !steps.empty()) Fail(lineNo, "\"greeting\" must come before the first step");
                if (rest.empty()) Fail(lineNo, "\"greeting\" needs the identifier");
                s.greeting = Unescaped(lineNo, Resolve(lineNo, rest, false));
                continue;
            } else {
                Fail(lineNo, "unknown step \"" + std::string(keyword) + "\"");
            }
            steps.push_back(std::move(step));
        }
        if (depth > 0) Fail(opened, "block without \"end\"");
        return steps;
    }

    // The argument of a text step: everything after the keyword and the
    // blanks that follow it, trailing blanks dropped (write \s to keep one).
    std::string Text(int lineNo, std::string_view line, std::string_view keyword, bool pattern) {
        std::string_view rest = Trim(line);
        // The keyword came from NextWord on this same trimmed line, so removing its length leaves
        // exactly the argument.
        rest.remove_prefix(keyword.size());
        rest = Trim(rest);
        // allowBank is true here, so the bank variables stay unfilled in the returned text.
        std::string text = Resolve(lineNo, rest, true);
        // Check the escapes now, with stand-in values for the bank's address.
        const std::map<std::string, std::string> probe{{std::string(kBankAddrVar), "127.0.0.1"},
                                                       {std::string(kBankPortVar), "1"}};
        try {
            const std::string resolved = Substitute(text, probe, false);
            // A match step's text must parse as a Pattern and any other step's text must unescape;
            // either failure is reported on this line.
            if (pattern) Pattern::Parse(resolved);
            else Unescape(resolved);
        } catch (const TextError& e) {
            Fail(lineNo, e.what());
        }
        return text;
    }

    // Fills in the scenario's own variables; ${BANK_ADDR} and ${BANK_PORT}
    // stay for the run when `allowBank` is set.
    std::string Resolve(int lineNo, std::string_view text, bool allowBank) {
        try {
            std::string out = Substitute(text, vars_, true);
            // Any variable still referenced after substitution is an error unless it is a bank
            // variable that the caller allows.
            for (const auto& name : VariablesIn(out)) {
                if (allowBank && (name == kBankAddrVar || name == kBankPortVar)) bank_ = true;
                else Fail(lineNo, "unknown variable ${" + name + "}");
            }
            return out;
        } catch (const TextError& e) {
            // Fail never returns, so no return statement is needed after the catch.
            Fail(lineNo, e.what());
        }
    }

    std::string Unescaped(int lineNo, std::string_view text) {
        try {
            return Unescape(text);
        } catch (const TextError& e) {
            Fail(lineNo, e.what());
        }
    }

    int Duration(int lineNo, std::string_view text) {
        try {
            return ParseDuration(text);
        } catch (const std::invalid_argument& e) {
            // ParseDuration's std::invalid_argument becomes a ScenarioError on this line.
            Fail(lineNo, e.what());
        }
    }

    // Lines "TAG KIND VALUE" up to "end".
    std::vector<TagCheck> Tags(std::size_t& i) {
        // As in Block, the index after the keyword line equals that line's 1-based number, so an
        // unclosed block is reported at "send-tags" or "expect-tags".
        const int opened = static_cast<int>(i);
        std::vector<TagCheck> tags;
        for (; i < lines_.size(); ++i) {
            const int lineNo = static_cast<int>(i) + 1;
            std::string_view rest = Trim(lines_[i]);
            if (rest.empty() || rest.front() == '#') continue;
            const std::string_view tag = NextWord(rest);
            if (tag == "end") {
                if (!rest.empty()) Fail(lineNo, "\"end\" takes no argument");
                return tags;
            }
            const std::string_view kind = NextWord(rest);
            TagCheck t;
            try {
                // The tag id is parsed first, then the value, then the kind, so a line with a bad
                // value and a bad kind reports the value.
                t.id = ParseTagId(tag);
                const std::string value = Unescape(Resolve(lineNo, rest, false));
                if (kind == "text") t.value = value;
                else if (kind == "digits") t.value = PackBcd(value);
                else if (kind == "hex") t.value = HexToBytes(value);
                else Fail(lineNo, "a tag line is \"TAG text|digits|hex VALUE\"");
                // Every kind's encoded value is checked against the 127-byte limit, after packing
                // or hex decoding.
                if (t.value.size() > 127) throw TlvError("a tag value is at most 127 bytes");
            } catch (const std::runtime_error& e) {
                // Fail's ScenarioError is itself a std::runtime_error, so it is rethrown as it is
                // rather than wrapped again with a second origin and line prefix.
                if (dynamic_cast<const ScenarioError*>(&e)) throw;
                Fail(lineNo, e.what());
            }
            tags.push_back(std::move(t));
        }
        // The text ended before the tag block's "end".
        Fail(opened, "tag block without \"end\"");
    }

    std::string origin_;
    std::map<std::string, std::string> vars_;
    std::vector<std::string> lines_;
    bool bank_ = false;
};

}  // namespace

// what() reads "ORIGIN:LINE: message"; line_ is kept so callers can read the number on its own.
ScenarioError::ScenarioError(const std::string& origin, int line, const std::string& message)
    : std::runtime_error(origin + ":" + std::to_string(line) + ": " + message), line_(line) {}

Scenario Scenario::Parse(std::string_view text, const std::string& origin,
                         const std::map<std::string, std::string>& vars) {
    return Parser(text, origin, vars).Run();
}

Scenario Scenario::Load(const std::string& path, const std::map<std::string, std::string>& vars) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScenarioError(path, 0, "cannot read the scenario file");
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), path, vars);
}

int ParseDuration(std::string_view text) {
    text = Trim(text);
    std::size_t digits = 0;
    // The number is the leading run of digits and dots, and the rest must be exactly "ms" or "s":
    // a blank in "10 s" makes the unit " s", which fails.
    while (digits < text.size() && (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.'))
        ++digits;
    const std::string number(text.substr(0, digits));
    const std::string_view unit = text.substr(digits);
    double value = 0;
    std::size_t used = 0;
    try {
        // stod may throw on "." or an overflowing value; setting used to 0 sends both cases to the
        // single message below, and "1.2.3" fails because stod uses only 3 of its 5 characters.
        value = std::stod(number, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (number.empty() || used != number.size() || (unit != "ms" && unit != "s"))
        throw std::invalid_argument("a duration is a number with \"ms\" or \"s\", as in 500ms or 10s");
    const double ms = unit == "s" ? value * 1000 : value;
    if (ms > kMaxMillis) throw std::invalid_argument("a duration is at most 24 hours");
    // Fractions of a millisecond are truncated: "1.5s" gives 1500 and "2.7ms" gives 2.
    return static_cast<int>(ms);
}

}  // namespace termsim
