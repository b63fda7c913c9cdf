/*
 * Builds the one-line form "CAPTION: text" and writes it, line feed included, as a single
 * insertion to standard error or the stream given.
 */
#include "platform/MessageLine.h"

#include <iostream>

namespace platform {

MessageLine::MessageLine() : out_(&std::cerr) {}

MessageLine::MessageLine(std::ostream& out) : out_(&out) {}

std::string MessageLine::Format(const std::string& text, const std::string& caption) {
    std::string line = (caption.empty() ? std::string("ERROR") : caption) + ": " + text;
    // Trailing breaks are dropped first, so "a\nb\n" gives "ERROR: a b" with no blank at the end.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

void MessageLine::Show(const std::string& text, const std::string& caption) const {
    // One write, so lines from several threads do not mix.
    *out_ << (Format(text, caption) + "\n") << std::flush;
}

}  // namespace platform
