// The stand-in for a modal message box in libraries and console programs:
// one line "CAPTION: text" on standard error (or a stream given for tests).
// The caption is "ERROR" when none is given; line breaks inside the text
// become blanks so the message stays on one line.
#pragma once

#include <iosfwd>
#include <string>

namespace platform {

class MessageLine {
public:
    // Writes to standard error.
    MessageLine();
    explicit MessageLine(std::ostream& out);

    void Show(const std::string& text, const std::string& caption = "") const;

    // The line Show writes, without its line feed.
    static std::string Format(const std::string& text, const std::string& caption);

private:
    std::ostream* out_;
};

}  // namespace platform
