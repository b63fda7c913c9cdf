// The console keyboard as termprobe shares it between the stop watch (main
// thread) and the console dialogs (the thread inside the library call): a
// dialog holds the keyboard from before it asks until it has the answer, so
// what the operator types for a dialog never counts as a stop request.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ConsoleKeys.h"

namespace termprobe {

class Keyboard {
public:
    explicit Keyboard(int fd) : keys_(fd) {}
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    int fd() const { return keys_.fd(); }

    // A dialog's hold on the keyboard, with the terminal in the mode the
    // dialog reads in (lines: with echo and line editing; keys: neither).
    class Turn {
    public:
        Turn(Keyboard& keyboard, platform::ConsoleMode::Kind kind)
            : keyboard_(keyboard), lock_(keyboard.mutex_), mode_(keyboard.fd(), kind) {}

        // One typed line; nothing when input ended.
        std::optional<std::string> ReadLine() { return keyboard_.keys_.ReadLine(); }
        // The first key within timeout as a virtual-key code, 0 for none.
        int PollKey(std::chrono::milliseconds timeout) { return keyboard_.keys_.PollKey(timeout); }
        // Waits for any key; false when input ended.
        bool WaitAnyKey() { return keyboard_.keys_.WaitAnyInput(); }

    private:
        Keyboard& keyboard_;
        std::lock_guard<std::mutex> lock_;
        platform::ConsoleMode mode_;
    };

    // For the stop watch: true when a key was pressed while no dialog held
    // the keyboard; what was typed is taken, so one key stops one operation.
    // Input from a file or pipe is no key press (it may hold the answers of
    // the dialogs).
    bool TakeKeyPress() {
        if (!keys_.IsTerminal()) return false;
        std::unique_lock lock(mutex_, std::try_to_lock);
        return lock.owns_lock() && keys_.TakeInput();
    }

private:
    std::mutex mutex_;
    platform::ConsoleKeys keys_;
};

}  // namespace termprobe
