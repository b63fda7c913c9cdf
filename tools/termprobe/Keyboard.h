// The console keyboard as termprobe shares it between the stop watch (main
// thread) and the console dialogs (the thread inside the library call):
// while a dialog waits for an answer the keyboard is its alone, so what the
// operator types for a dialog never counts as a stop request.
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

    // For the stop watch: true when something was typed while no dialog was
    // reading; what was typed is taken, so one key stops one operation.
    bool TakeKeyPress();

    // For the dialogs, each with the terminal in the mode it needs.
    // One typed line (line editing and echo on); nothing when input ended.
    std::optional<std::string> ReadLine();
    // The first key within timeout as a virtual-key code, 0 for none.
    int PollKey(std::chrono::milliseconds timeout);
    // Waits for any key; false when input ended.
    bool WaitAnyKey();

private:
    std::mutex mutex_;
    platform::ConsoleKeys keys_;
};

}  // namespace termprobe
