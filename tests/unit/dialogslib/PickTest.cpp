// A pointer's pick (a click or a touch on a choice) in each kind of dialog:
// it answers at once with that choice, and a pick of a choice the dialog
// does not have changes nothing.
#include <gtest/gtest.h>

#include "dialogslib/Choices.h"

namespace dialogslib {
namespace {

TEST(Pick, TakesThatMenuItem) {
    MenuChoice menu(3);
    EXPECT_EQ(menu.Press(Key::Pick(3)), Outcome::Pending);
    EXPECT_EQ(menu.Marked(), 0u);
    EXPECT_EQ(menu.Press(Key::Pick(2)), Outcome::Answered);
    EXPECT_EQ(menu.Marked(), 2u);
}

TEST(Pick, AnswersYesOrNo) {
    for (const bool yes : {true, false}) {
        YesNoChoice choice;
        if (yes) choice.Press(Key::Of(Key::Kind::Tab));  // the other answer marked first
        EXPECT_EQ(choice.Press(Key::Pick(yes ? 0 : 1)), Outcome::Answered);
        EXPECT_EQ(choice.Yes(), yes);
    }
    YesNoChoice choice;
    EXPECT_EQ(choice.Press(Key::Pick(2)), Outcome::Pending);
}

TEST(Pick, ClosesAWarningAndIsNoKeyElsewhere) {
    EXPECT_EQ(WarningChoice().Press(Key::Pick(0)), Outcome::Answered);
    LineEditor editor(U"12", Charset::Utf8, 99);
    EXPECT_EQ(editor.Press(Key::Pick(0)), Outcome::Pending);
    EXPECT_EQ(editor.Text(), U"12");
    EXPECT_TRUE(editor.Initial());
    EXPECT_EQ(VirtualKey(Key::Pick(0)), 0);
}

}  // namespace
}  // namespace dialogslib
