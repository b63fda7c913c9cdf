/*
 * Checks the one-line form that MessageLine gives a message: the caption, or "ERROR" when none is
 * given, then ": " and the text. Line breaks in the caption or text become spaces, and the line
 * ends with one line feed.
 */
#include "platform/MessageLine.h"

#include <gtest/gtest.h>

#include <sstream>

using platform::MessageLine;

namespace {

TEST(MessageLine, WritesOneCaptionedLine) {
    struct Case { std::string text, caption, line; };
    // A trailing line break is dropped. Each inner CR or LF becomes its own space, so "a\r\nb"
    // gives two spaces. Empty text still writes a captioned line.
    for (const auto& c : std::vector<Case>{
             {"Cannot load dialogs", "", "ERROR: Cannot load dialogs\n"},
             {"Saved", "Setup", "Setup: Saved\n"},
             {"Error Opening Registry\nPlease contact your system administrator.\n", "",
              "ERROR: Error Opening Registry Please contact your system administrator.\n"},
             {"a\r\nb", "Two\nlines", "Two lines: a  b\n"},
             {"", "", "ERROR: \n"}}) {
        std::ostringstream out;
        MessageLine(out).Show(c.text, c.caption);
        EXPECT_EQ(out.str(), c.line);
    }
}

// Built without a stream, the line goes to standard error.
TEST(MessageLine, GoesToStandardErrorByDefault) {
    testing::internal::CaptureStderr();
    MessageLine().Show("text");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: text\n");
}

}  // namespace
