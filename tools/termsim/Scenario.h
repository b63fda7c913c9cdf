// A scenario: what the simulated terminal sends and what it expects back,
// read from the line format described in README.md.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace termsim {

// A scenario that cannot be read; what() is "ORIGIN:LINE: message".
class ScenarioError : public std::runtime_error {
public:
    ScenarioError(const std::string& origin, int line, const std::string& message);
    int line() const { return line_; }

private:
    int line_;
};

enum class StepKind {
    Send,          // send a frame: text (+ bytes)
    SendRaw,       // send the bytes of text as they stand, outside any frame
    Expect,        // the next frame equals text
    Match,         // the next frame matches the pattern in text
    ExpectTags,    // the next frame starts with text and carries the tags
    BankReply,     // queue an answer of the bank host
    BankReceived,  // the bank host received these bytes
    Wait,          // pause
    Silent,        // nothing arrives for a while
    Closed,        // the other side closes the line
    Drop,          // close the line
    Repeat,        // run the body count times
    Timeout,       // expect time limit from here on
    Nak,           // whether NAK frames are skipped by expects
};

struct TagCheck {
    std::uint32_t id = 0;
    std::string value;
};

struct Step {
    StepKind kind = StepKind::Send;
    int line = 0;
    std::string source;  // the line as written, for messages
    // Text with escapes still encoded; ${BANK_ADDR} and ${BANK_PORT} are
    // resolved when the step runs.
    std::string text;
    std::string bytes;   // Send: TLV block appended to the text
    std::vector<TagCheck> tags;
    int count = 0;       // Repeat
    int millis = 0;      // Wait, Silent, Timeout
    bool flag = false;   // Nak: true when NAK frames are skipped
    std::vector<Step> body;
};

struct Scenario {
    std::string origin;    // file name, for messages
    std::string title;     // first comment line
    std::string greeting;  // identifier required before the first frame, or empty
    bool usesBank = false;
    std::vector<Step> steps;

    // `vars` are the values of ${NAME} given from outside (command line).
    static Scenario Parse(std::string_view text, const std::string& origin = "scenario",
                          const std::map<std::string, std::string>& vars = {});
    static Scenario Load(const std::string& path,
                         const std::map<std::string, std::string>& vars = {});
};

// Variables filled in when a step runs, from the bank host's address.
inline constexpr std::string_view kBankAddrVar = "BANK_ADDR";
inline constexpr std::string_view kBankPortVar = "BANK_PORT";

// A duration "250ms", "10s" or "1.5s" in milliseconds; raises
// std::invalid_argument when malformed.
int ParseDuration(std::string_view text);

}  // namespace termsim
