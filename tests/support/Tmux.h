// A terminal for tests of text screens: a private tmux server (its own
// socket in the test's folder, no user configuration) running one program in
// a window of a fixed size; the test reads the screen as a person sees it
// and types on the keyboard.
#pragma once

#include <string>
#include <vector>

#include "Program.h"
#include "TempDir.h"

namespace testsupport {

class Tmux {
public:
    // Starts command (argv) in a window columns x rows, in folder, with the
    // environment of the test plus env (NAME=VALUE). The window stays when
    // the program ends.
    Tmux(const TempDir& dir, const std::vector<std::string>& command, const std::vector<std::string>& env = {},
         int columns = 80, int rows = 24)
        : socket_(dir / "tmux.sock") {
        const std::string config =
            dir.write("tmux.conf", "set -g default-terminal screen\nset -g status off\nset -g remain-on-exit on\n");
        std::vector<std::string> argv = {"tmux", "-u", "-f", config, "-S", socket_, "new-session", "-d",
                                         "-x", std::to_string(columns), "-y", std::to_string(rows),
                                         "-c", dir.path().string()};
        for (const auto& e : env) {
            argv.push_back("-e");
            argv.push_back(e);
        }
        argv.insert(argv.end(), command.begin(), command.end());
        Output(argv, &status_);
    }
    ~Tmux() { Output({"tmux", "-S", socket_, "kill-server"}); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    bool Started() const { return status_ == 0; }
    // The screen, one line per row.
    std::string Screen() const { return Output({"tmux", "-S", socket_, "capture-pane", "-p"}); }
    // Waits until the screen shows text (UTF-8).
    bool WaitFor(const std::string& text, int timeoutMs = 30000) const {
        return WaitUntil([&] { return Screen().find(text) != std::string::npos; }, timeoutMs);
    }
    // Presses keys by tmux's names ("Enter", "Escape", "Down", "BSpace", "a").
    void Keys(const std::vector<std::string>& keys) const {
        std::vector<std::string> argv = {"tmux", "-S", socket_, "send-keys"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        Output(argv);
    }
    // Types text as it stands (UTF-8).
    void Type(const std::string& text) const { Output({"tmux", "-S", socket_, "send-keys", "-l", text}); }

private:
    std::string socket_;
    int status_ = -1;
};

}  // namespace testsupport
