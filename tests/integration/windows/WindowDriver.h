// A window program under test on the test's own X server: started as a
// child, its main window found by title, worked with clicks and keys, its
// message boxes answered, and screenshots saved for people to look at.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/MessageLine.h"
#include "Program.h"
#include "VirtualDisplay.h"

namespace windowtest {

using testsupport::Program;
namespace xdo = testsupport::xdo;

// A window title as an exact xdotool pattern.
inline std::string Exactly(const std::string& title) {
    std::string pattern = "^";
    for (char c : title) {
        if (std::string(".[]()*+?{}|^$\\").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

class WindowProgram {
public:
    WindowProgram(const std::string& exe, const std::vector<std::string>& args, const Program::Options& options,
                  const std::string& title)
        : program_(exe, args, options) {
        window_ = xdo::WaitForWindow(Exactly(title));
    }

    bool Shown() const { return window_ != 0; }
    unsigned long Window() const { return window_; }
    Program& Process() { return program_; }

    void Click(int x, int y) { xdo::Click(window_, x, y); }
    void Keys(const std::vector<std::string>& keys) { xdo::Keys(window_, keys); }
    // Replaces the text of the edit at x, y.
    void Edit(int x, int y, const std::string& text) {
        Click(x, y);
        Keys({"ctrl+a", "BackSpace"});
        if (!text.empty())
            xdo::Type(window_, text);
    }

    // Where the program's standard error stands now; later waits look
    // only after it.
    std::size_t Mark() { return program_.Err().size(); }
    // Waits for a line of standard error after mark.
    bool Said(const std::string& line, std::size_t mark) { return program_.WaitForErr(line + "\n", 20000, mark); }

    // Waits for the message box with this caption and text (the program
    // reports the text on standard error as it shows the box), saves a
    // screenshot when shot is not empty, and closes the box with Enter.
    // With another box to follow, the box is not waited away: the toolkit
    // shows the next one in the same window.
    void Answer(const std::string& caption, const std::string& text, std::size_t mark, const std::string& shot = "",
                bool another = false) {
        ASSERT_TRUE(Said(platform::MessageLine::Format(text, caption), mark)) << program_.Err();
        const unsigned long box = xdo::WaitForWindow(Exactly(caption));
        ASSERT_NE(box, 0u) << "no message box \"" << caption << "\"";
        if (!shot.empty())
            testsupport::SaveScreenshot(box, shot);
        xdo::Keys(box, {"Return"});
        if (!another) {
            ASSERT_TRUE(xdo::WaitGone(Exactly(caption)));
        }
    }

private:
    Program program_;
    unsigned long window_ = 0;
};

}  // namespace windowtest
