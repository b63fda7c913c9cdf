// Runs one library call on a worker thread while the main thread watches the
// keyboard: a key pressed meanwhile asks the library to stop the operation.
// The terminal is in key mode (no echo, no line editing) for the whole call
// and is given back exactly as it was on every way out, Ctrl-C and SIGTERM
// included (platform::ConsoleMode).
#pragma once

#include <cstdio>
#include <functional>

#include "Keyboard.h"

namespace termprobe {

class StopWatch {
public:
    StopWatch(Keyboard& keyboard, std::FILE* out) : keyboard_(keyboard), out_(out) {}

    // call's result; stop is called at most once, on the main thread, while
    // call may still block.
    int Run(const std::function<int()>& call, const std::function<void()>& stop);

private:
    Keyboard& keyboard_;
    std::FILE* out_;
};

}  // namespace termprobe
