// The engine of the operator-facing handlers: the engine on loopback with
// recording dialog back ends, the caller's callback record made of plain
// functions, and the recording dialogs library loaded for real.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "orvan/DialogsApi.h"

namespace handlers {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testsupport::Lines;
using testsupport::Strings;

// The field separator inside the terminal's messages.
const std::string kEsc = "\x1b";

// ---- The caller's dialog callback record -----------------------------------

// Every call as one line "name|argument|...", and what the callbacks answer.
struct CallbackLog {
    Strings calls;
    int answer = 0;
    std::string edited;  // left in the edit buffer when not empty
};
inline CallbackLog& Calls() {
    static CallbackLog log;
    return log;
}

inline std::string Join(const Strings& parts) {
    std::string line;
    for (const auto& part : parts) line += (line.empty() ? "" : "|") + part;
    return line;
}

inline int MenuCallback(const char* title, const char** items, unsigned short count, unsigned int, void*) {
    Strings parts = {"menu", title};
    for (unsigned i = 0; i < count; ++i) parts.push_back(items[i]);
    Calls().calls.push_back(Join(parts));
    return Calls().answer;
}
inline int YesNoCallback(const char* text, const char* title, unsigned int, void*) {
    Calls().calls.push_back(Join({"yesno", text, title}));
    return Calls().answer;
}
inline int WarningCallback(const char* text, unsigned int, void*) {
    Calls().calls.push_back(Join({"warning", text}));
    return Calls().answer;
}
inline int InfoCallback(const char* text, void*) {
    Calls().calls.push_back(Join({"info", text}));
    return Calls().answer;
}
inline int StatusCallback(const char* text, void*) {
    Calls().calls.push_back(Join({"status", text}));
    return Calls().answer;
}
inline int StringEditCallback(const char* prompt, const char* initial, char* buffer, unsigned int size, const char*,
                              const char*, unsigned int, void*) {
    Calls().calls.push_back(Join({"stringedit", prompt, initial}));
    if (!Calls().edited.empty()) std::snprintf(buffer, size, "%s", Calls().edited.c_str());
    return Calls().answer;
}

inline const DialogsCBs kCallbackRecord = {sizeof(DialogsCBs), 0,          MenuCallback,  YesNoCallback,
                                           WarningCallback,    InfoCallback, StatusCallback, StringEditCallback};

// ---- Fixture ---------------------------------------------------------------

class HandlersTest : public testsupport::EngineTest {
protected:
    HandlersTest()
        : libraryLog_("RECORDING_DIALOGS_LOG", dir_ / "library-calls.log"),
          libraryScript_("RECORDING_DIALOGS_SCRIPT", dir_ / "library-script.txt") {
        Calls() = CallbackLog();
    }

    // Dialogs shown unless a test says NODIALOGS; receipts and results in files.
    std::string Settings() const override { return "CHEQ_FILE=cheque.txt\nRESULT_FILE=rc.txt\n"; }

    // Dialogs as an operation prepares them: shown unless NODIALOGS is on.
    void UseCallbacks() {
        Calls().calls.clear();
        engine().Dialogs().SetDialogs(&kCallbackRecord, nullptr);
        ASSERT_EQ(engine().Dialogs().Init("", 1000, !engine().Settings().IsExist("NODIALOGS"), false), 0);
    }
    void UseLibrary(const std::string& script = "") {
        dir_.write("library-script.txt", script);
        ASSERT_EQ(
            engine().Dialogs().Init(RECORDING_DIALOGS, 1000, !engine().Settings().IsExist("NODIALOGS"), false), 0);
    }
    // The recording library's calls after loading and starting it.
    Strings LibraryCalls() const {
        Strings calls;
        for (const auto& line : Lines(testsupport::TempDir::read(dir_ / "library-calls.log")))
            if (line != "load" && line != "dllInit") calls.push_back(line);
        return calls;
    }

    void LoadOperations(const std::string& table) {
        install_.Ini("ops.ini", table);
        ASSERT_EQ(engine().OperationTable().SetFile(install_.IniDir() + "ops.ini"), 0);
    }

    testsupport::TempDir dir_;
    testsupport::ScopedEnv libraryLog_;
    testsupport::ScopedEnv libraryScript_;
};

}  // namespace handlers
