// libdialogs-fltk.so under Xvfb: the driver plays calls, the test presses
// keys on the windows as the cashier would (XTEST) and keeps screenshots of
// the menu and of the terminal's display for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "DialogsOperation.h"
#include "DialogsRun.h"
#include "VirtualDisplay.h"
#include "ri/Cp1251.h"

namespace dialogstest {
namespace {

namespace xdo = testsupport::xdo;

class FltkDialogs : public ::testing::Test {
protected:
    testsupport::ProgramOptions Options(const std::string& output) const {
        testsupport::ProgramOptions options;
        options.env = {"LANG=C.UTF-8"};
        options.newSession = true;
        options.output = output;
        return options;
    }
    void Start(const std::string& script) {
        driver_ = std::make_unique<testsupport::Program>(
            run_.Command(DIALOGS_FLTK_LIBRARY, Line({"init"}) + script + Line({"close"})), Options(dir_ / "out"));
    }
    void Finish() {
        ASSERT_TRUE(run_.Finished()) << run_.Raw();
        EXPECT_EQ(run_.Get("exit"), "0") << run_.Raw();
    }

    testsupport::VirtualDisplay display_;
    TempDir dir_;
    DialogsRun run_{dir_};
    std::unique_ptr<testsupport::Program> driver_;
};

struct Step {
    const char* windowClass;
    std::string typed;              // typed first, as it stands
    std::vector<std::string> keys;  // then these keys
    const char* verb;               // the result line it gives
    int nth;
    std::string result;
};

TEST_F(FltkDialogs, EveryKindOfWindowIsAnsweredByKeysAndCloses) {
    Start(Line({"warning", "60000", "Do not remove the card"}) + Line({"yesno", "60000", "CONFIRM", "Sure?"}) +
          Line({"yesno", "60000", "CONFIRM", "Really?"}) +
          Line({"menu", "60000", "Account", "Cheque", "Savings", "Credit"}) +
          Line({"menu", "60000", "Account", "Cheque", "Savings"}) + Line({"edit", "60000", "Tip amount", "0"}) +
          Line({"safeedit", "60000", "PIN", "", "1", "Four digits", ""}) +
          Line({"edit", "60000", "Comment", "keep"}) + Line({"open"}) +
          Line({"print", "0", "0", "0", "INSERT CARD"}) + Line({"key", "60000"}));
    const Step steps[] = {
        {"orvan-warning", "", {"Return"}, "warning", 0, "0\tflag=0"},
        {"orvan-yesno", "", {"Right", "Return"}, "yesno", 0, "0\tflag=0"},
        {"orvan-yesno", "", {"y"}, "yesno", 1, "1\tflag=0"},
        {"orvan-menu", "", {"Down", "Down", "Return"}, "menu", 0, "3\tflag=0"},
        {"orvan-menu", "", {"2"}, "menu", 1, "2\tflag=0"},
        {"orvan-entry", "1234", {"BackSpace", "Return"}, "edit", 0, "0\tflag=0\t" + Hex("123")},
        {"orvan-entry", "4321", {"Return"}, "safeedit", 0, "0\tflag=0\t" + Hex("4321")},
        {"orvan-entry", "x", {"Escape"}, "edit", 1, "-2\tflag=1\t" + Hex("keep")},
        {"orvan-display", "", {"Up"}, "key", 0, "38"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.verb) + " " + std::to_string(step.nth));
        const unsigned long window = xdo::WaitForFocusedClass(step.windowClass);
        ASSERT_NE(window, 0u) << run_.Raw();
        if (!step.typed.empty()) xdo::Type(step.typed);
        xdo::Keys(step.keys);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !run_.Get(step.verb, step.nth).empty(); })) << run_.Raw();
        EXPECT_EQ(run_.Get(step.verb, step.nth), step.result);
        if (std::string(step.windowClass) != "orvan-display") {
            EXPECT_TRUE(xdo::WaitGoneClass(step.windowClass, window)) << step.windowClass;
        }
    }
    Finish();
    for (const char* windowClass : {"orvan-display", "orvan-status"}) EXPECT_TRUE(xdo::WaitGoneClass(windowClass));
}

TEST_F(FltkDialogs, DialogsEndByTimeout) {
    Start(Line({"warning", "300", "Do not remove the card"}) + Line({"key", "300"}) +
          Line({"menu", "300", "Account", "Cheque"}) + Line({"yesno", "300", "CONFIRM", "Sure?"}));
    Finish();
    EXPECT_EQ(run_.Get("warning"), "0\tflag=0");
    EXPECT_EQ(run_.Get("key"), "0");
    EXPECT_EQ(run_.Get("menu"), "-1\tflag=0");
    EXPECT_EQ(run_.Get("yesno"), "0\tflag=0");
}

TEST_F(FltkDialogs, ScreenshotsOfTheDisplayAndTheMenu) {
    const std::string dir = testsupport::ArtifactsFolder() + "/fltkdialogs";
    Start(Line({"status", ri::cp1251("ПРОВЕДЕНИЕ ТРАНЗАКЦИИ.").str()}) +
          Line({"info", ri::cp1251("0|Соединение с банком").str()}) + Line({"open"}) +
          Line({"print", "0", "0", "0", ri::cp1251("  ВСТАВЬТЕ КАРТУ").str()}) +
          Line({"print", "2", "0", "0", ri::cp1251("СУММА:").str()}) +
          Line({"print", "2", "8", "1", "10.00 RUB"}) + Line({"redraw"}) + Line({"key", "60000"}) +
          Line({"menu", "60000", ri::cp1251("Выберите счёт").str(), ri::cp1251("Чековый").str(),
                ri::cp1251("Сберегательный").str(), ri::cp1251("Кредитный").str()}));
    ASSERT_NE(xdo::WaitForFocusedClass("orvan-display"), 0u) << run_.Raw();
    EXPECT_TRUE(testsupport::SavePng(0, dir + "/display.png"));
    xdo::Keys({"Return"});
    ASSERT_NE(xdo::WaitForFocusedClass("orvan-menu"), 0u) << run_.Raw();
    xdo::Keys({"Down"});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::SavePng(0, dir + "/menu.png"); }));
    xdo::Keys({"Return"});
    Finish();
    EXPECT_EQ(run_.Get("key"), "13");
    EXPECT_EQ(run_.Get("menu"), "2\tflag=0");
    EXPECT_GT(std::filesystem::file_size(dir + "/display.png"), 1000u);
    EXPECT_GT(std::filesystem::file_size(dir + "/menu.png"), 1000u);
}

class FltkWithoutDisplay : public ::testing::TestWithParam<const char*> {};

TEST_P(FltkWithoutDisplay, AbsentOperatorAnswersAtOnce) {
    TempDir dir;
    DialogsRun run(dir);
    testsupport::ProgramOptions options;
    options.newSession = true;
    options.output = dir / "out";
    if (*GetParam()) options.env = {std::string("DISPLAY=") + GetParam()};
    else options.unset = {"DISPLAY"};
    testsupport::Program driver(run.Command(DIALOGS_FLTK_LIBRARY, Line({"init"}) + kAbsentScript + Line({"close"})),
                                options);
    ASSERT_TRUE(run.Finished()) << run.Raw();
    ExpectAbsentAnswers(run);
}

// No DISPLAY at all, and one that names no server.
INSTANTIATE_TEST_SUITE_P(Displays, FltkWithoutDisplay, ::testing::Values("", ":0.9999"));

// ---- with the real engine

TEST_F(FltkDialogs, PurchaseDialogsAreAnsweredInWindows) {
    testsupport::DialogsOperation operation(DIALOGS_FLTK_LIBRARY, "purchase-dialogs");
    auto options = Options(operation.Root() / "till.out");
    testsupport::Program till(operation.Command(), options);
    ASSERT_NE(xdo::WaitForFocusedClass("orvan-menu"), 0u) << operation.Record();
    xdo::Keys({"3"});
    ASSERT_NE(xdo::WaitForFocusedClass("orvan-yesno"), 0u) << operation.Record();
    xdo::Keys({"n"});
    ASSERT_NE(xdo::WaitForFocusedClass("orvan-entry"), 0u) << operation.Record();
    xdo::Type("25");
    xdo::Keys({"Return"});
    ASSERT_NE(xdo::WaitForFocusedClass("orvan-warning"), 0u) << operation.Record();
    xdo::Keys({"space"});
    ASSERT_TRUE(operation.Finished()) << operation.Record();
    EXPECT_TRUE(operation.Wait().ok) << operation.Record();
    EXPECT_EQ(operation.Rc(), "0");
    EXPECT_EQ(operation.AnswerTo("MENU:"), "2");
    EXPECT_EQ(operation.AnswerTo("YESNO:"), "0");
    EXPECT_EQ(operation.AnswerTo("AMOUNTENTRY:"), "0\x1B" "25");
}

TEST_F(FltkDialogs, AdminMenuIsAnsweredWithArrowsAndEnter) {
    testsupport::DialogsOperation operation(DIALOGS_FLTK_LIBRARY, "admin-menu");
    testsupport::Program till(operation.Command(), Options(operation.Root() / "till.out"));
    ASSERT_NE(xdo::WaitForFocusedClass("orvan-menu"), 0u) << operation.Record();
    xdo::Keys({"Down", "Return"});
    ASSERT_TRUE(operation.Finished()) << operation.Record();
    EXPECT_TRUE(operation.Wait().ok) << operation.Record();
    EXPECT_EQ(operation.AnswerTo("MENU:"), "1");
}

TEST(FltkOperationWithoutDisplay, CompletesWithTheAbsentOperatorsAnswers) {
    for (const char* scenario : {"purchase-dialogs", "admin-menu"}) {
        SCOPED_TRACE(scenario);
        testsupport::DialogsOperation operation(DIALOGS_FLTK_LIBRARY, scenario);
        testsupport::ProgramOptions options;
        options.newSession = true;
        options.unset = {"DISPLAY"};
        options.output = operation.Root() / "till.out";
        testsupport::Program till(operation.Command(), options);
        ASSERT_TRUE(operation.Finished()) << operation.Record();
        EXPECT_TRUE(operation.Wait().ok) << operation.Record();
        EXPECT_EQ(operation.Rc(), "0");
        EXPECT_EQ(operation.AnswerTo("MENU:"), "-1");
    }
}

}  // namespace
}  // namespace dialogstest
