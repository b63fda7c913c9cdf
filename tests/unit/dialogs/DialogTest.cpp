// The dialog front end against the recording dialogs library (loaded for real
// with dlopen) and against callback records made of plain C functions.
#include "dialogs/Dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ProcessTrace.h"
#include "TempDir.h"
#include "log/Logger.h"
#include "log/Trace.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::Lines;
using testsupport::Strings;

// Every dialog receives this timeout, which is why "5000" appears in the expected call lines.
constexpr long kTimeout = 5000;
const std::string kLibrary = RECORDING_DIALOGS;
// The first build lacks a required function, so Init refuses it. The second lacks SetCallbackFunc
// and dllSafeEditString, which Init accepts.
const std::string kLibraryWithoutInfoWin = RECORDING_DIALOGS_WITHOUT_INFOWIN;
const std::string kLibraryWithoutOptional = RECORDING_DIALOGS_WITHOUT_OPTIONAL;

// ---- The caller's callback records -----------------------------------------

// What the callbacks were called with, one line a call, and what they answer.
struct CallbackState {
    // One line per call, fields joined by Join.
    Strings calls;
    // Every callback returns this. 5 is the recordResult of most routes.
    int answer = 5;
    // Copied into the buffer by StringEdit, cut to the buffer's size.
    std::string edited;  // written into the edit buffer when not empty
    // Lets a test act while the front end waits inside a callback. The held-log test reads the log
    // file here.
    std::function<void()> during;  // run inside every callback when set
};
// A global, because the callbacks are plain C function pointers with no captures. The fixture's
// constructor resets it for each test.
CallbackState callbacks;

// Inner empty parts keep their separators, so {"a","","b"} gives "a||b". Leading empty parts add
// no separator.
std::string Join(const Strings& parts) {
    std::string line;
    for (const auto& part : parts)
        line += (line.empty() ? "" : "|") + part;
    return line;
}
// Records only whether the user pointer was set.
std::string User(void* user) { return user ? "user" : "null"; }
// Shows absent optional texts as "<null>" rather than an empty field.
std::string Text(const char* text) { return text ? text : "<null>"; }

// The count covers items only, not the title. "Title\x1BOne\x1BTwo" records count 2, while the
// library line for the same menu shows 3.
int Menu(const char* title, const char** items, unsigned short count, unsigned int timeout, void* user) {
    Strings parts = {"menu", title, std::to_string(count)};
    for (unsigned i = 0; i < count; ++i)
        parts.push_back(items[i]);
    parts.insert(parts.end(), {std::to_string(timeout), User(user)});
    callbacks.calls.push_back(Join(parts));
    if (callbacks.during) callbacks.during();
    return callbacks.answer;
}
int YesNo(const char* text, const char* title, unsigned int timeout, void* user) {
    callbacks.calls.push_back(Join({"yesno", text, title, std::to_string(timeout), User(user)}));
    if (callbacks.during) callbacks.during();
    return callbacks.answer;
}
int Warning(const char* text, unsigned int timeout, void* user) {
    callbacks.calls.push_back(Join({"warning", text, std::to_string(timeout), User(user)}));
    if (callbacks.during) callbacks.during();
    return callbacks.answer;
}
int Info(const char* text, void* user) {
    callbacks.calls.push_back(Join({"info", text, User(user)}));
    if (callbacks.during) callbacks.during();
    return callbacks.answer;
}
int Status(const char* text, void* user) {
    callbacks.calls.push_back(Join({"status", text, User(user)}));
    if (callbacks.during) callbacks.during();
    return callbacks.answer;
}
int StringEdit(const char* prompt, const char* initial, char* buffer, unsigned int size, const char* extra1,
               const char* extra2, unsigned int timeout, void* user) {
    // The buffer's content on entry is recorded. This shows the front end hands the callback an
    // empty buffer of 100 bytes, not the initial text.
    callbacks.calls.push_back(Join({"stringedit", prompt, initial, "buffer=" + std::string(buffer),
                                    std::to_string(size), Text(extra1), Text(extra2), std::to_string(timeout),
                                    User(user)}));
    if (callbacks.during) callbacks.during();
    if (!callbacks.edited.empty())
        std::snprintf(buffer, size, "%s", callbacks.edited.c_str());
    return callbacks.answer;
}
int OpenWindow() {
    callbacks.calls.push_back("openwindow");
    if (callbacks.during) callbacks.during();
    return callbacks.answer;
}
int ClearWindow() {
    callbacks.calls.push_back("clearwindow");
    if (callbacks.during) callbacks.during();
    return callbacks.answer;
}
int DisplayLine(const char* text, unsigned int a, unsigned int b, unsigned int c) {
    callbacks.calls.push_back(Join({"displayline", text, std::to_string(a), std::to_string(b), std::to_string(c)}));
    if (callbacks.during) callbacks.during();
    return callbacks.answer;
}
int ClearLine(unsigned int line) {
    callbacks.calls.push_back("clearline|" + std::to_string(line));
    if (callbacks.during) callbacks.during();
    return callbacks.answer;
}
int KeyRequest(unsigned int timeout) {
    callbacks.calls.push_back("keyrequest|" + std::to_string(timeout));
    if (callbacks.during) callbacks.during();
    return callbacks.answer;
}

// Fills every dialog function, so each dialog request can be answered by the record.
const DialogsCBs kFullRecord = {sizeof(DialogsCBs), 0, Menu, YesNo, Warning, Info, Status, StringEdit};
const DialogsI344CBs kFullDisplay = {sizeof(DialogsI344CBs), OpenWindow, ClearWindow, DisplayLine, ClearLine,
                                     KeyRequest};
// The right size but no functions, so every request falls through to the library.
const DialogsCBs kEmptyRecord = {sizeof(DialogsCBs), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// ---- Fixture ---------------------------------------------------------------

class DialogTest : public testing::Test {
protected:
    // ScopedEnv points the recording library at its log and script files in dir_. dir_ is declared
    // first, so it exists when these members are built.
    DialogTest()
        : log_("RECORDING_DIALOGS_LOG", dir_ / "calls.log"),
          script_("RECORDING_DIALOGS_SCRIPT", dir_ / "script.txt") {
        // Resets the global callback state so no test sees an earlier test's calls or answers.
        callbacks = CallbackState();
    }

    // What the recording library was called with, in order.
    Strings LibraryCalls() const { return Lines(TempDir::read(dir_ / "calls.log")); }
    // The answers of the recording library from now on.
    void Script(const std::string& lines) const { dir_.write("script.txt", lines); }
    // Trace lines written since the test began, without their time stamps.
    Strings TraceLines() const { return trace_.Bodies(); }

    TempDir dir_;
    testsupport::TraceSince trace_;
    ScopedEnv log_;
    ScopedEnv script_;
    // Held by pointer so a test can destroy it early. Being declared last, it is destroyed first,
    // while the environment and dir_ still exist.
    std::unique_ptr<Dialog> dialog_ = std::make_unique<Dialog>();
};

// ---- Init ------------------------------------------------------------------

TEST_F(DialogTest, InitWithoutShowLoadsNothingAndLeavesDialogsDisabled) {
    // The third argument off means Init loads nothing and only traces the path and the "show
    // disable" line.
    EXPECT_EQ(dialog_->Init(kLibrary, kTimeout, false, true), 0);
    EXPECT_FALSE(dialog_->Enabled());
    EXPECT_THAT(LibraryCalls(), IsEmpty());
    EXPECT_THAT(TraceLines(), ElementsAre(" [DBG] Dialog: Init: [" + kLibrary + "] [0]",
                                          " [DBG] Dialog: Init: show disable"));
}

TEST_F(DialogTest, InitLoadsTheLibraryAndReturnsWhatDllInitReturns) {
    // dllInit's return is passed through unchanged. Each round clears the log and uses a new
    // Dialog, so each sees the load.
    for (int answer : {0, 7, -3}) {
        SCOPED_TRACE(answer);
        dir_.write("calls.log", "");
        Script("result.dllInit=" + std::to_string(answer) + "\n");
        Dialog dialog;
        trace_.Restart();
        EXPECT_EQ(dialog.Init(kLibrary, kTimeout, true, false), answer);
        EXPECT_TRUE(dialog.Enabled());
        EXPECT_THAT(LibraryCalls(), ElementsAre("load", "dllInit"));
        EXPECT_THAT(TraceLines(),
                    ElementsAre(" [DBG] Dialog: Init: [" + kLibrary + "] [1]",
                                " [DBG] Dialog: Init: dllInit result: [" + std::to_string(answer) + "]"));
    }
}

TEST_F(DialogTest, InitFailsWithAMessageLineWhenTheLibraryCannotBeLoaded) {
    // Both a missing file and an empty path give -1 and the same stderr line. Dialogs stay
    // enabled; a status answers 0 and a menu -1.
    for (const std::string& path : {dir_ / "missing.so", std::string()}) {
        SCOPED_TRACE(path);
        Dialog dialog;
        trace_.Restart();
        testing::internal::CaptureStderr();
        EXPECT_EQ(dialog.Init(path, kTimeout, true, false), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Can't load dialogs library!\n");
        EXPECT_THAT(TraceLines(), Contains(" [ERR] *** Can't load dialogs library: [" + path + "]"));
        // Enabled, but with nothing bound nothing is shown.
        EXPECT_EQ(dialog.StatusReport("text"), 0);
        EXPECT_EQ(dialog.MakeMenu("T\x1B" "A"), -1);
    }
}

TEST_F(DialogTest, InitFailsWhenARequiredFunctionIsMissingAndDoesNotStartTheLibrary) {
    testing::internal::CaptureStderr();
    // Only "load" appears: dllInit is never called when a required function is missing.
    EXPECT_EQ(dialog_->Init(kLibraryWithoutInfoWin, kTimeout, true, true), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Can't load functions\n");
    EXPECT_THAT(TraceLines(), Contains(" [ERR] *** Dialog: Init: dinamic link fail"));
    EXPECT_THAT(LibraryCalls(), ElementsAre("load"));
}

TEST_F(DialogTest, OptionalFunctionsMayBeMissing) {
    Script("result.dllInit=4\n");
    EXPECT_EQ(dialog_->Init(kLibraryWithoutOptional, kTimeout, true, true), 4);
    // The library lacks SetCallbackFunc, so SetCallback returns 0 without any library call.
    int callback = 0;
    EXPECT_EQ(dialog_->SetCallback(&callback), 0);
    EXPECT_THAT(LibraryCalls(), ElementsAre("load", "dllInit"));
}

TEST_F(DialogTest, ADialogRecordSetBeforeInitKeepsTheLibraryUnloaded) {
    // A dialog record set before Init makes Init return 0 without loading, even for a missing
    // path. The record's answer 5 becomes menu position 4.
    dialog_->SetDialogs(&kFullRecord, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dialog_->Init(dir_ / "missing.so", kTimeout, true, false), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(dialog_->Enabled());
    EXPECT_EQ(dialog_->MakeMenu("T\x1B" "A"), 4);
    EXPECT_THAT(callbacks.calls, ElementsAre("menu|T|1|A|5000|null"));
}

TEST_F(DialogTest, ADisplayRecordAloneDoesNotKeepTheLibraryUnloaded) {
    // A display record alone still lets the library load.
    dialog_->SetDialogs(nullptr, &kFullDisplay);
    EXPECT_EQ(dialog_->Init(kLibrary, kTimeout, true, false), 0);
    EXPECT_THAT(LibraryCalls(), ElementsAre("load", "dllInit"));
}

TEST_F(DialogTest, SetCallbackReachesTheLibraryOnlyWhenCallbacksAreInUse) {
    int callback = 0;
    Script("result.SetCallbackFunc=9\n");
    ASSERT_EQ(dialog_->Init(kLibrary, kTimeout, true, true), 0);
    // With the fourth Init argument true, SetCallback reaches the library and returns its scripted
    // 9.
    EXPECT_EQ(dialog_->SetCallback(&callback), 9);
    EXPECT_THAT(LibraryCalls(), ElementsAre("load", "dllInit", "SetCallbackFunc|set"));

    dir_.write("calls.log", "");
    Dialog withoutCallbacks;
    ASSERT_EQ(withoutCallbacks.Init(kLibrary, kTimeout, true, false), 0);
    EXPECT_EQ(withoutCallbacks.SetCallback(&callback), 0);
    // No "load" line, because the library was already loaded by the first Dialog. With the fourth
    // argument false, SetCallback returns 0 without a library call.
    EXPECT_THAT(LibraryCalls(), ElementsAre("dllInit"));  // already loaded by the first
}

// ---- Routing ---------------------------------------------------------------

struct Route {
    std::string name;
    std::function<int(Dialog&)> call;
    std::string recordCall;   // empty: the callback records are never asked
    std::string libraryCall;  // the recording library's line
    int recordResult;         // callbacks answer 5
    int libraryResult;        // the library answers 6
    // The result when no back end answers: -1 for menus and text entry, 0x3B for a key, 0
    // otherwise.
    int nothingResult;
    // A disabled front end still asks the records for everything except these.
    bool recordNeedsEnabled;  // menus and text entry
};

// GetPOKey answers two bytes, 0x01 then the key code. The code is returned as an int, so it can be
// compared like the other routes' results.
int Key(Dialog& dialog) {
    const std::string key = dialog.GetPOKey();
    EXPECT_EQ(key.size(), 2u);
    EXPECT_EQ(key[0], '\x01');
    return static_cast<unsigned char>(key.at(1));
}

// MakeMenu's 4 and 5 are the answers 5 and 6 shifted to count from zero. The library's yes/no line
// puts the title before the text, and YesNoDialog_ex, ErrorReport and I344Redraw never ask the
// records.
const Route kRoutes[] = {
    {"StatusReport", [](Dialog& d) { return d.StatusReport("status line"); }, "status|status line|null",
     "StatusREP|status line", 5, 6, 0, false},
    {"StatusReportConst", [](Dialog& d) { return d.StatusReportConst("status line"); },
     "status|status line|null", "StatusREP|status line", 5, 6, 0, false},
    {"ErrorReport", [](Dialog& d) { d.ErrorReport("error line"); return 0; }, "", "ErrorREP|error line", 0, 0, 0,
     false},
    {"WarningDlg", [](Dialog& d) { return d.WarningDlg("warning"); }, "warning|warning|5000|null",
     "WarningDialog|warning|flag=0|5000", 5, 6, 0, false},
    {"InfoWin", [](Dialog& d) { return d.InfoWin("1|Connect"); }, "info|1|Connect|null", "dllInfoWin|1|Connect", 5,
     6, 0, false},
    {"YesNoDialog", [](Dialog& d) { return d.YesNoDialog("question", "title"); },
     "yesno|question|title|5000|null", "dllYesNo|title|question|flag=0|5000", 5, 6, 0, false},
    {"YesNoDialog_ex", [](Dialog& d) { return d.YesNoDialog_ex(1, 2, "first", "second"); }, "",
     "dllYesNo|first|second|flag=0|5000", 0, 6, 0, false},
    {"MakeMenu", [](Dialog& d) { return d.MakeMenu("Title\x1B" "One\x1B" "Two"); },
     "menu|Title|2|One|Two|5000|null", "dllStartMenu|3|Title|One|Two|flag=0|5000", 4, 5, -1, true},
    {"StringInput", [](Dialog& d) { return d.StringInput("Prompt\x1B" "initial"); },
     "stringedit|Prompt|initial|buffer=|100|<null>|<null>|5000|null", "dllEditString|Prompt|initial|flag=0|5000", 5,
     6, -1, true},
    {"I344Open", [](Dialog& d) { d.I344Open(); return 0; }, "openwindow", "dllOpenI344Wnd", 0, 0, 0, false},
    {"I344Close", [](Dialog& d) { d.I344Close(); return 0; }, "clearwindow", "dllCloseI344Wnd", 0, 0, 0, false},
    {"I344PrintLine", [](Dialog& d) { return d.I344PrintLine(3, "line"); }, "displayline|line|3|0|0",
     "dllI344PrintLine|3|0|line|0", 5, 6, 0, false},
    {"I344PrintLine4", [](Dialog& d) { return d.I344PrintLine(1, 2, "line", 4); }, "displayline|line|1|2|4",
     "dllI344PrintLine|1|2|line|4", 5, 6, 0, false},
    {"I344Redraw", [](Dialog& d) { d.I344Redraw(); return 0; }, "", "dllI344RedrawWindow", 0, 0, 0, false},
    {"GetPOKey", Key, "keyrequest|5000", "dllI344KeyReq|5000", 5, 6, 0x3B, false},
};

// Makes every library function with a result answer 6.
const std::string kLibraryAnswers =
    "result.StatusREP=6\nresult.ErrorREP=6\nresult.WarningDialog=6\nresult.dllInfoWin=6\nresult.dllYesNo=6\n"
    "result.dllStartMenu=6\nresult.dllEditString=6\nresult.dllI344PrintLine=6\nresult.dllI344KeyReq=6\n";

TEST_F(DialogTest, TheCallerRecordIsAskedFirstThenTheLibrary) {
    Script(kLibraryAnswers);
    ASSERT_EQ(dialog_->Init(kLibrary, kTimeout, true, false), 0);
    // The records are set after Init here, so the library is loaded and the records still answer
    // first.
    dialog_->SetDialogs(&kFullRecord, &kFullDisplay);
    for (const Route& route : kRoutes) {
        SCOPED_TRACE(route.name);
        callbacks.calls.clear();
        dir_.write("calls.log", "");
        const int result = route.call(*dialog_);
        // Routes with no record function reach the library even with full records set.
        if (route.recordCall.empty()) {
            EXPECT_THAT(callbacks.calls, IsEmpty());
            EXPECT_THAT(LibraryCalls(), ElementsAre(route.libraryCall));
            EXPECT_EQ(result, route.libraryResult);
        } else {
            EXPECT_THAT(callbacks.calls, ElementsAre(route.recordCall));
            EXPECT_THAT(LibraryCalls(), IsEmpty());
            EXPECT_EQ(result, route.recordResult);
        }
    }
}

TEST_F(DialogTest, RecordsWithoutTheFunctionFallThroughToTheLibrary) {
    // Records with no functions make every route use the library, with the library's results.
    const DialogsI344CBs emptyDisplay = {sizeof(DialogsI344CBs), nullptr, nullptr, nullptr, nullptr, nullptr};
    Script(kLibraryAnswers);
    ASSERT_EQ(dialog_->Init(kLibrary, kTimeout, true, false), 0);
    dialog_->SetDialogs(&kEmptyRecord, &emptyDisplay);
    for (const Route& route : kRoutes) {
        SCOPED_TRACE(route.name);
        dir_.write("calls.log", "");
        EXPECT_EQ(route.call(*dialog_), route.libraryResult);
        EXPECT_THAT(LibraryCalls(), ElementsAre(route.libraryCall));
    }
    EXPECT_THAT(callbacks.calls, IsEmpty());
}

TEST_F(DialogTest, WithNeitherBackEndNothingIsShown) {
    // The third argument off, with no records, leaves every route at its nothingResult. Nothing is
    // called.
    ASSERT_EQ(dialog_->Init(kLibrary, kTimeout, false, false), 0);
    for (const Route& route : kRoutes) {
        SCOPED_TRACE(route.name);
        EXPECT_EQ(route.call(*dialog_), route.nothingResult);
    }
    EXPECT_THAT(callbacks.calls, IsEmpty());
    EXPECT_THAT(LibraryCalls(), IsEmpty());
}

TEST_F(DialogTest, WithDialogsDisabledOnlyMenusAndTextEntrySkipTheRecord) {
    dialog_->SetDialogs(&kFullRecord, &kFullDisplay);
    // The records are set before Init with the third argument off. The library is never loaded,
    // and only menus and text entry are skipped.
    ASSERT_EQ(dialog_->Init(kLibrary, kTimeout, false, false), 0);
    for (const Route& route : kRoutes) {
        SCOPED_TRACE(route.name);
        callbacks.calls.clear();
        const int result = route.call(*dialog_);
        if (route.recordCall.empty() || route.recordNeedsEnabled) {
            EXPECT_THAT(callbacks.calls, IsEmpty());
            EXPECT_EQ(result, route.nothingResult);
        } else {
            EXPECT_THAT(callbacks.calls, ElementsAre(route.recordCall));
            EXPECT_EQ(result, route.recordResult);
        }
    }
    EXPECT_THAT(LibraryCalls(), IsEmpty());
}

// ---- Menus -----------------------------------------------------------------

TEST_F(DialogTest, MenuPositionsCountFromZeroAndOtherAnswersPassUnchanged) {
    // Pairs of (answer, expected result). Positive answers count from one and become positions
    // from zero, so 3 gives 2 and 1 gives 0; 0 and negatives pass unchanged.
    const std::pair<int, int> answers[] = {{3, 2}, {1, 0}, {0, 0}, {-1, -1}, {-7, -7}};
    dialog_->SetDialogs(&kFullRecord, nullptr);
    // An empty path is enough, because the record set just before keeps the library unloaded.
    ASSERT_EQ(dialog_->Init("", kTimeout, true, false), 0);
    for (const auto& [answer, expected] : answers) {
        SCOPED_TRACE(answer);
        callbacks.answer = answer;
        EXPECT_EQ(dialog_->MakeMenu("T\x1B" "a\x1B" "b\x1B" "c"), expected);
    }

    // The library's answers get the same shift as the record's.
    Dialog library;
    ASSERT_EQ(library.Init(kLibrary, kTimeout, true, false), 0);
    for (const auto& [answer, expected] : answers) {
        SCOPED_TRACE(answer);
        Script("result.dllStartMenu=" + std::to_string(answer) + "\n");
        EXPECT_EQ(library.MakeMenu("T\x1B" "a\x1B" "b\x1B" "c"), expected);
    }
}

TEST_F(DialogTest, AMenuWithoutItemsIsRefusedWithATraceLine) {
    // A trailing empty field is not counted, so "Title\x1B" has one field like "Title". The trace
    // shows the field count and the spec as given.
    const std::pair<std::string, std::string> specs[] = {
        {"Title", "[1] [Title]"}, {"Title\x1B", "[1] [Title\x1B]"}, {"", "[0] []"}};
    dialog_->SetDialogs(&kFullRecord, nullptr);
    ASSERT_EQ(dialog_->Init("", kTimeout, true, false), 0);
    for (const auto& [spec, traced] : specs) {
        SCOPED_TRACE(spec);
        trace_.Restart();
        EXPECT_EQ(dialog_->MakeMenu(spec), -1);
        EXPECT_THAT(TraceLines(), ElementsAre(" [ERR] *** Dialog: MakeMenu: too short menu: " + traced));
    }
    EXPECT_THAT(callbacks.calls, IsEmpty());
}

TEST_F(DialogTest, MenuItemsKeepEmptyFieldsBetweenSeparators) {
    ASSERT_EQ(dialog_->Init(kLibrary, kTimeout, true, false), 0);
    // Fields T, "" and b: the library sees three fields, with an empty item between.
    dialog_->MakeMenu("T\x1B\x1B" "b");
    EXPECT_THAT(LibraryCalls(), Contains("dllStartMenu|3|T||b|flag=0|5000"));
}

// ---- Text entry ------------------------------------------------------------

TEST_F(DialogTest, TextEntryNeedsAPromptAndAnInitialTextField) {
    dialog_->SetDialogs(&kFullRecord, nullptr);
    ASSERT_EQ(dialog_->Init("", kTimeout, true, false), 0);
    // A trailing empty field does not count.
    for (const std::string spec : {"", "Prompt", "Prompt\x1B"}) {
        SCOPED_TRACE(spec);
        std::string out = "untouched";
        EXPECT_EQ(dialog_->StringInput(spec, &out), -1);
        EXPECT_EQ(out, "untouched");
    }
    EXPECT_THAT(callbacks.calls, IsEmpty());

    // An empty initial text counts when another field follows it.
    std::string out;
    callbacks.edited = "typed";
    // "Prompt\x1B\x1Bx" has three fields, so the empty initial text counts. The callback receives
    // "" as the initial text.
    EXPECT_EQ(dialog_->StringInput("Prompt\x1B\x1B" "x", &out), 5);
    EXPECT_EQ(out, "typed");
    EXPECT_THAT(callbacks.calls, ElementsAre("stringedit|Prompt||buffer=|100|<null>|<null>|5000|null"));
}

TEST_F(DialogTest, TheCallbackEditsInAnEmptyBufferAndItsTextIsReturned) {
    dialog_->SetDialogs(&kFullRecord, nullptr);
    ASSERT_EQ(dialog_->Init("", kTimeout, true, false), 0);
    std::string out;
    EXPECT_EQ(dialog_->StringInput("Prompt\x1B" "initial", &out), 5);
    EXPECT_EQ(out, "") << "the callback left the buffer empty";
    callbacks.edited = "new text";
    // The extra fields do not change what the record callback gets. Its edited text is still the
    // result.
    EXPECT_EQ(dialog_->StringInput("Prompt\x1B" "initial\x1B" "2\x1B" "3\x1B" "4\x1B" "5", &out), 5);
    EXPECT_EQ(out, "new text");
    // Without an output pointer, only the result is returned.
    EXPECT_EQ(dialog_->StringInput("Prompt\x1B" "initial"), 5) << "the output is optional";
}

TEST_F(DialogTest, TheLibraryEditsTheInitialTextInPlace) {
    ASSERT_EQ(dialog_->Init(kLibrary, kTimeout, true, false), 0);
    std::string out;
    Script("result.dllEditString=1\n");
    // The library edits a buffer that starts with the initial text. Without a scripted edit,
    // "initial" comes back.
    EXPECT_EQ(dialog_->StringInput("Prompt\x1B" "initial", &out), 1);
    EXPECT_EQ(out, "initial");
    Script("result.dllEditString=2\nedit=changed\n");
    EXPECT_EQ(dialog_->StringInput("Prompt\x1B" "initial", &out), 2);
    EXPECT_EQ(out, "changed");

    // Longer initial texts are cut so that the buffer keeps its terminator.
    Script("");
    // 150 bytes of initial text become 99: the 100-byte buffer keeps its last byte for the
    // terminator.
    const std::string longText(150, 'x');
    EXPECT_EQ(dialog_->StringInput("P\x1B" + longText, &out), 0);
    EXPECT_EQ(out, std::string(99, 'x'));
    EXPECT_THAT(LibraryCalls(), Contains("dllEditString|P|" + std::string(99, 'x') + "|flag=0|5000"));

    // A library built with the public header fills at most the whole buffer,
    // and every byte it may write comes back.
    Script("edit=" + std::string(150, 'y') + "\n");
    EXPECT_EQ(dialog_->StringInput("P\x1B" "x", &out), 0);
    EXPECT_EQ(out, std::string(DIALOGS_EDIT_BUFFER_SIZE - 1, 'y'));
}

TEST_F(DialogTest, SixFieldsSelectTheSafeEditWhenTheLibraryHasIt) {
    // Six fields pick dllSafeEditString when the library has it. The library line shows the order
    // prompt, initial, fifth, fourth, sixth; the third field is not passed.
    const std::string six = "Prompt\x1B" "init\x1B" "two\x1B" "three\x1B" "7\x1B" "five";
    const std::string five = "Prompt\x1B" "init\x1B" "two\x1B" "three\x1B" "7";
    Script("result.dllSafeEditString=3\nresult.dllEditString=4\nedit=done\n");
    ASSERT_EQ(dialog_->Init(kLibrary, kTimeout, true, false), 0);
    std::string out;
    EXPECT_EQ(dialog_->StringInput(six, &out), 3);
    EXPECT_EQ(out, "done");
    // Five fields use the plain edit, with its result 4.
    EXPECT_EQ(dialog_->StringInput(five, &out), 4);
    EXPECT_THAT(LibraryCalls(), ElementsAre("load", "dllInit", "dllSafeEditString|Prompt|init|7|three|five|flag=0|5000",
                                            "dllEditString|Prompt|init|flag=0|5000"));

    dir_.write("calls.log", "");
    Dialog withoutSafeEdit;
    ASSERT_EQ(withoutSafeEdit.Init(kLibraryWithoutOptional, kTimeout, true, false), 0);
    // Without the optional function, six fields fall back to the plain edit.
    EXPECT_EQ(withoutSafeEdit.StringInput(six, &out), 4);
    EXPECT_THAT(LibraryCalls(), ElementsAre("load", "dllInit", "dllEditString|Prompt|init|flag=0|5000"));
}

TEST_F(DialogTest, ARecordWithoutStringEditAndNoLibraryGivesMinusOneAndAnEmptyText) {
    // The empty record leaves no way to edit, so the result is -1 and the output is cleared to "".
    dialog_->SetDialogs(&kEmptyRecord, nullptr);
    ASSERT_EQ(dialog_->Init("", kTimeout, true, false), 0);
    std::string out = "untouched";
    EXPECT_EQ(dialog_->StringInput("Prompt\x1B" "initial", &out), -1);
    EXPECT_EQ(out, "");
}

TEST_F(DialogTest, AnAbortedEntryGivesMinusTwoAndTheFlagStaysSet) {
    ASSERT_EQ(dialog_->Init(kLibrary, kTimeout, true, false), 0);
    std::string out;
    // With the abort flag set, the plain edit's result becomes -2. The scripted "changed" is
    // discarded and the output keeps the initial text.
    Script("abort=1\nedit=changed\nresult.dllEditString=1\n");
    EXPECT_EQ(dialog_->StringInput("Prompt\x1B" "initial", &out), -2);
    EXPECT_EQ(out, "initial");
    EXPECT_TRUE(dialog_->Aborted());

    // Nothing clears the flag: later entries are given up as well, and the
    // library sees it set.
    Script("edit=other\nresult.dllEditString=1\n");
    EXPECT_EQ(dialog_->StringInput("Prompt\x1B" "again", &out), -2);
    EXPECT_EQ(out, "again");
    EXPECT_THAT(LibraryCalls(), Contains("dllEditString|Prompt|again|flag=1|5000"));
    dialog_->WarningDlg("later");
    EXPECT_THAT(LibraryCalls(), Contains("WarningDialog|later|flag=1|5000"));
}

TEST_F(DialogTest, TheAbortFlagIsReadOnlyAfterAPlainEdit) {
    ASSERT_EQ(dialog_->Init(kLibrary, kTimeout, true, false), 0);
    // An abort raised during a yes/no leaves its answer 1. The safe edit then keeps its result 3
    // and its text.
    Script("abort=1\nresult.dllYesNo=1\nresult.dllSafeEditString=3\nedit=safe\n");
    EXPECT_EQ(dialog_->YesNoDialog("q", "t"), 1);
    EXPECT_TRUE(dialog_->Aborted());
    std::string out;
    EXPECT_EQ(dialog_->StringInput("P\x1B" "i\x1B" "2\x1B" "3\x1B" "0\x1B" "5", &out), 3);
    EXPECT_EQ(out, "safe");
}

// ---- Keys ------------------------------------------------------------------

TEST_F(DialogTest, KeysAreMappedToTheTerminalsCodes) {
    // Pairs of (answer, expected code). -1 gives the same code as 27, and 0x141 the same as 38.
    // 0x3B is also the code when nothing answers.
    const std::pair<int, int> keys[] = {
        {8, 0x3D}, {13, 0x3A}, {27, 0x3B}, {38, 0x41}, {40, 0x40}, {66, 0x42}, {0, 0x00}, {-1, 0x3B}, {0x141, 0x41},
    };
    // The display record answers key requests even with dialogs disabled. The second Dialog asks
    // the library, so both paths are checked with the same answers.
    dialog_->SetDialogs(nullptr, &kFullDisplay);
    ASSERT_EQ(dialog_->Init("", kTimeout, false, false), 0);
    Dialog library;
    ASSERT_EQ(library.Init(kLibrary, kTimeout, true, false), 0);
    for (const auto& [key, code] : keys) {
        SCOPED_TRACE(key);
        callbacks.answer = key;
        EXPECT_EQ(dialog_->GetPOKey(), std::string(1, '\x01') + char(code));
        Script("result.dllI344KeyReq=" + std::to_string(key) + "\n");
        EXPECT_EQ(library.GetPOKey(), std::string(1, '\x01') + char(code));
    }
}

// ---- Restore ---------------------------------------------------------------

TEST_F(DialogTest, RestoreScreenClosesAndUnloadsTheLibrary) {
    ASSERT_EQ(dialog_->Init(kLibrary, kTimeout, true, false), 0);
    dialog_->RestoreScreen();
    // RestoreScreen calls dllClose, then unloads the library.
    EXPECT_THAT(LibraryCalls(), ElementsAre("load", "dllInit", "dllClose", "unload"));
    // Nothing of the library is used afterwards.
    EXPECT_EQ(dialog_->StatusReport("after"), 0);
    EXPECT_EQ(dialog_->MakeMenu("T\x1B" "a"), -1);
    dialog_->RestoreScreen();
    EXPECT_THAT(LibraryCalls(), ElementsAre("load", "dllInit", "dllClose", "unload"));
}

TEST_F(DialogTest, DestroyingTheFrontEndUnloadsWithoutClosing) {
    ASSERT_EQ(dialog_->Init(kLibrary, kTimeout, true, false), 0);
    dialog_.reset();
    // Destroying the front end unloads the library without calling dllClose.
    EXPECT_THAT(LibraryCalls(), ElementsAre("load", "dllInit", "unload"));
}

TEST_F(DialogTest, RestoreScreenWithoutALibraryDoesNothing) {
    dialog_->SetDialogs(&kFullRecord, &kFullDisplay);
    // With the records set before Init, the library was never loaded, so there is nothing to
    // close.
    ASSERT_EQ(dialog_->Init(kLibrary, kTimeout, true, false), 0);
    dialog_->RestoreScreen();
    EXPECT_THAT(callbacks.calls, IsEmpty());
    EXPECT_THAT(LibraryCalls(), IsEmpty());
}

// The operation log's held lines are in the file while the operator is
// waited for (a warning, a question, a menu, text entry, a key), so a crash
// during that wait loses none; status, information and the display mirror
// return at once and leave them held.
TEST_F(DialogTest, HeldLogLinesAreWrittenBeforeTheOperatorIsWaitedFor) {
    struct Case {
        const char* what;
        std::function<void(Dialog&)> request;
        // Whether the held line must already be in the file while the callback runs.
        bool written;
    };
    const Case cases[] = {
        {"warning", [](Dialog& d) { d.WarningDlg("W"); }, true},
        {"yesno", [](Dialog& d) { d.YesNoDialog("Q", "T"); }, true},
        {"menu", [](Dialog& d) { d.MakeMenu("T\x1B" "A"); }, true},
        {"string entry", [](Dialog& d) { d.StringInput("P\x1B" "x"); }, true},
        {"key", [](Dialog& d) { d.GetPOKey(); }, true},
        {"status", [](Dialog& d) { d.StatusReport("S"); }, false},
        {"info", [](Dialog& d) { d.InfoWin("I"); }, false},
        {"display line", [](Dialog& d) { d.I344PrintLine(1, "L"); }, false},
    };
    dialog_->SetDialogs(&kFullRecord, &kFullDisplay);
    // The missing path keeps the library unloaded, so every request reaches the callbacks.
    ASSERT_EQ(dialog_->Init(dir_ / "missing.so", kTimeout, true, false), 0);
    for (const Case& c : cases) {
        // A new folder and Logger for each case, so each log file starts empty.
        TempDir logs;
        Logger log(nullptr);
        log.SetPath(logs / "logs/", 0, 3);
        // Held lines stay in memory until Flush.
        log.HoldLines();
        // The front end runs this hook before requests that wait for the operator. Here it writes
        // out the held lines.
        dialog_->BeforeOperatorWaits([&log] { log.Flush(); });
        log.Write(std::string("before ") + c.what);
        Strings seen;
        // Reads the log file from inside the callback, while the front end waits.
        callbacks.during = [&] { seen = Lines(TempDir::read(log.GetFileName())); };
        c.request(*dialog_);
        callbacks.during = nullptr;
        // Clears the hook before the log goes out of scope, since the hook holds a reference to
        // it.
        dialog_->BeforeOperatorWaits(nullptr);
        // One line when the hook flushed before the wait, none when the line was still held.
        EXPECT_EQ(seen.size(), c.written ? 1u : 0u) << c.what;
    }
}

}  // namespace
