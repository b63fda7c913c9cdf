// An engine in a throw-away installation, linked to a loopback peer that
// plays the terminal, with recording dialog back ends: the caller's callback
// record made of plain functions, and the recording dialogs library loaded
// for real.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Installation.h"
#include "LoopbackPeer.h"
#include "TempDir.h"
#include "orvan/DialogsApi.h"
#include "engine/Ppad.h"
#include "log/Trace.h"

namespace handlers {

using Strings = std::vector<std::string>;

class HandlerEngine : public PPAD {
public:
    using PPAD::PPAD;

    using PPAD::callbacks_;
    using PPAD::dialog_;
    using PPAD::operations_;
    using PPAD::phase_;
    using PPAD::receiptPrinted_;

    using PPAD::FormatPAN;
    using PPAD::formatAmount;
    using PPAD::GetPanExpDate;
    using PPAD::PrintInitInfo;
    using PPAD::SaveOutputFile;
    using PPAD::SaveVarEnv;
};

inline Strings Lines(const std::string& text) {
    Strings lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The process-wide trace, registered in a folder of its own at the level that
// writes every line, before any engine asks for it.
inline const std::string& TracePath() {
    static testsupport::TempDir folder;
    static const std::string path = [] {
        const std::string file = folder / "handlers-trace.log";
        ri::Trace::Get(file, ri::Trace::LEVEL_DEBUG6, ri::Trace::LEVEL_ERROR);
        return file;
    }();
    return path;
}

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

class HandlersTest : public ::testing::Test {
protected:
    HandlersTest()
        : traceStart_(testsupport::TempDir::read(TracePath()).size()),
          libraryLog_("RECORDING_DIALOGS_LOG", dir_ / "library-calls.log"),
          libraryScript_("RECORDING_DIALOGS_SCRIPT", dir_ / "library-script.txt") {
        Calls() = CallbackLog();
    }

    // Builds the engine on "zudorur.ini" made of the common lines and these,
    // and links it to the peer.
    void Start(const std::string& settings = "") {
        install_.Ini("rc_conv.ini", "");
        install_.Ini("rc_res.ini", "");
        install_.Ini("zudorur.ini", "USEAPPLOG=1\nTIMEOUT=200\nCHEQ_FILE=cheque.txt\nRESULT_FILE=rc.txt\n" + settings);
        engine_ = std::make_unique<HandlerEngine>(&tags_);
        engine().Settings()["ADDR_IP"] = "127.0.0.1";
        engine().Settings()["PORT_IP"] = std::to_string(peer_.port());
        ASSERT_EQ(engine().EthConnect(), 0);
        ASSERT_TRUE(peer_.Accept());
    }

    // Dialogs as an operation prepares them: shown unless NODIALOGS is on.
    void UseCallbacks() {
        Calls().calls.clear();
        engine().dialog_.SetDialogs(&kCallbackRecord, nullptr);
        ASSERT_EQ(engine().dialog_.Init("", 1000, !engine().Settings().IsExist("NODIALOGS"), false), 0);
    }
    void UseLibrary(const std::string& script = "") {
        dir_.write("library-script.txt", script);
        ASSERT_EQ(engine().dialog_.Init(RECORDING_DIALOGS, 1000, !engine().Settings().IsExist("NODIALOGS"), false),
                  0);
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
        ASSERT_EQ(engine().operations_.SetFile(install_.IniDir() + "ops.ini"), 0);
    }

    // Serves one terminal command and returns the answer the terminal got.
    std::string Ask(const std::string& command) {
        engine().ProcessCommand(command);
        return peer_.ReadFrame();
    }
    // True when the terminal got nothing more: a marker sent now is the
    // next frame it reads.
    bool Quiet() {
        engine().SendMsg("MARKER");
        return peer_.ReadFrame() == "MARKER";
    }

    // Trace written since the test began.
    std::string Trace() const { return testsupport::TempDir::read(TracePath()).substr(traceStart_); }
    std::string OperationLog() const { return install_.OperationLogs(); }

    HandlerEngine& engine() { return *engine_; }

    testsupport::TempDir dir_;
    std::size_t traceStart_;
    testsupport::ScopedEnv libraryLog_;
    testsupport::ScopedEnv libraryScript_;
    testsupport::Installation install_;
    testsupport::LoopbackPeer peer_;
    Tags tags_;
    std::unique_ptr<HandlerEngine> engine_;
};

}  // namespace handlers
