// One run of the dialogs driver (tests/fixtures/dialogs_driver, path in
// DIALOGS_DRIVER): the script it plays and the results it leaves, read back
// by verb; and the script that an absent operator answers.
#pragma once

#include <signal.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Program.h"
#include "TempDir.h"

namespace dialogstest {

using testsupport::TempDir;

// TAB-separated fields of one script line.
inline std::string Line(const std::vector<std::string>& fields) {
    std::string line;
    for (const auto& f : fields) line += (line.empty() ? "" : "\t") + f;
    return line + "\n";
}

inline std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

class DialogsRun {
public:
    explicit DialogsRun(const TempDir& dir) : dir_(dir) {}

    // Writes the script; the command line that plays it against library.
    std::vector<std::string> Command(const std::string& library, const std::string& script) const {
        return {DIALOGS_DRIVER, library, dir_.write("script", script), dir_ / "results"};
    }

    std::string Raw() const { return TempDir::read(dir_ / "results"); }
    std::string Stdout() const { return TempDir::read(dir_ / "results.stdout"); }
    std::string Stderr() const { return TempDir::read(dir_ / "results.stderr"); }
    // Waits until the driver wrote its last line ("exit" or "signal").
    bool Finished(int timeoutMs = 60000) const {
        return testsupport::WaitUntil([&] { return !Get("exit").empty() || !Get("signal").empty(); }, timeoutMs);
    }
    // The fields after the verb of the nth line with that verb, joined by TAB.
    std::string Get(const std::string& verb, int nth = 0) const {
        std::istringstream in(Raw());
        std::string line;
        while (std::getline(in, line)) {
            if (line == verb || line.rfind(verb + "\t", 0) == 0) {
                if (nth-- == 0) return line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string("-");
            }
        }
        return {};
    }
    pid_t ChildPid() const { return static_cast<pid_t>(std::atoi(Get("pid").c_str())); }

private:
    const TempDir& dir_;
};

// Every kind of dialog, each of which would wait ten minutes; with the abort
// flag set before, to show that each dialog starts with it cleared.
inline const std::string kAbsentScript =
    Line({"flag", "1"}) + Line({"status", "Working"}) + Line({"menu", "600000", "Account", "Cheque"}) +
    Line({"yesno", "600000", "CONFIRM", "Sure?"}) + Line({"warning", "600000", "Remove the card"}) +
    Line({"edit", "600000", "Amount", "0"}) + Line({"open"}) + Line({"print", "0", "0", "0", "INSERT CARD"}) +
    Line({"key", "600000"});

// The answers of an absent operator, given at once.
inline void ExpectAbsentAnswers(const DialogsRun& run) {
    EXPECT_EQ(run.Get("init"), "0");
    EXPECT_EQ(run.Get("menu"), "-1\tflag=0");
    EXPECT_EQ(run.Get("yesno"), "0\tflag=0");
    EXPECT_EQ(run.Get("warning"), "0\tflag=0");
    EXPECT_EQ(run.Get("edit"), "-1\tflag=0\t" + Hex("0"));
    EXPECT_EQ(run.Get("key"), "0");
    EXPECT_EQ(run.Get("close"), "0");
    EXPECT_EQ(run.Get("exit"), "0");
    EXPECT_EQ(run.Stdout(), "");
}

}  // namespace dialogstest
