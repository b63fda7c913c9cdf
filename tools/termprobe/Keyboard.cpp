/*
 * Each Keyboard method takes the mutex a Turn would hold and puts the console into line or key
 * mode just for one read. TakeKeyPress only tries that lock and answers false while a dialog holds
 * it.
 */
#include "Keyboard.h"

namespace termprobe {

using platform::ConsoleMode;

bool Keyboard::TakeKeyPress() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    return lock.owns_lock() && keys_.TakeInput();
}

std::optional<std::string> Keyboard::ReadLine() {
    std::lock_guard lock(mutex_);
    const ConsoleMode mode(keys_.fd(), ConsoleMode::Kind::Lines);
    return keys_.ReadLine();
}

int Keyboard::PollKey(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    const ConsoleMode mode(keys_.fd(), ConsoleMode::Kind::Keys);
    return keys_.PollKey(timeout);
}

bool Keyboard::WaitAnyKey() {
    std::lock_guard lock(mutex_);
    const ConsoleMode mode(keys_.fd(), ConsoleMode::Kind::Keys);
    return keys_.WaitAnyInput();
}

}  // namespace termprobe
