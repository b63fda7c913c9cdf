#include "StopWatch.h"

#include <chrono>
#include <future>
#include <thread>

#include "Print.h"

namespace termprobe {

namespace {

constexpr auto kKeyboardInterval = std::chrono::milliseconds(100);

}  // namespace

int StopWatch::Run(const std::function<int()>& call, const std::function<void()>& stop) {
    // Made first and so given back last, after the worker has ended.
    const platform::ConsoleMode mode(keyboard_.fd(), platform::ConsoleMode::Kind::Keys);
    Print(out_, "\n*** Press any key for STOP ***\n\n");

    std::packaged_task<int()> task(call);
    std::future<int> result = task.get_future();
    std::jthread worker(std::move(task));
    while (result.wait_for(kKeyboardInterval) != std::future_status::ready) {
        if (!keyboard_.TakeKeyPress()) continue;
        // The request is in before the line appears, so whoever reads the
        // line knows the operation has been asked to stop.
        stop();
        Print(out_, "*** Key press ***\n\n");
        break;
    }
    worker.join();
    return result.get();
}

}  // namespace termprobe
