// The wake signal: readable from its raise until a clear, whatever the
// order of raises and clears, also when they come from two threads at once.
#include <gtest/gtest.h>

#include <poll.h>

#include <string>
#include <thread>

#include "platform/WakeEvent.h"

namespace {

using platform::WakeEvent;

bool Readable(const WakeEvent& event) {
    pollfd p{event.Fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Each step: 'r' raises, 'c' clears; then whether the descriptor is readable.
TEST(WakeEvent, ReadableFromARaiseUntilAClear) {
    const struct {
        const char* steps;
        bool readable;
    } cases[] = {
        {"", false}, {"r", true}, {"rc", false}, {"c", false}, {"cc", false},
        {"rr", true}, {"rrc", false}, {"rcr", true}, {"rccr", true}, {"rcrc", false},
    };
    for (const auto& c : cases) {
        WakeEvent event;
        ASSERT_GE(event.Fd(), 0);
        for (const char* step = c.steps; *step; ++step) {
            if (*step == 'r')
                event.Raise();
            else
                event.Clear();
        }
        EXPECT_EQ(Readable(event), c.readable) << '"' << c.steps << '"';
    }
}

// Raises and clears racing on two threads never leave the signal stuck: a
// clear afterwards ends it, a raise afterwards shows.
TEST(WakeEvent, RacingRaisesAndClearsLeaveItWorking) {
    WakeEvent event;
    constexpr int kRounds = 20000;
    std::thread raiser([&] {
        for (int i = 0; i < kRounds; ++i) event.Raise();
    });
    for (int i = 0; i < kRounds; ++i) event.Clear();
    raiser.join();
    event.Clear();
    EXPECT_FALSE(Readable(event));
    event.Raise();
    EXPECT_TRUE(Readable(event));
    event.Clear();
    EXPECT_FALSE(Readable(event));
}

}  // namespace
