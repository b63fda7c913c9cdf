// Every wait of both modes ends: at the command's one deadline however many
// messages the terminal sends meanwhile, and soon after Stop() however
// silent the terminal is or however it ignores "CANCEL". The terminal here
// is silent, or chatty: "PING:" every half second, whatever the answer.
#include <atomic>
#include <chrono>
#include <thread>

#include "ModeFixture.h"

namespace modes {
namespace {

using Clock = std::chrono::steady_clock;

enum class Terminal { Silent, Chatty };

struct WaitCase {
    const char* name;
    const char* word;
    const char* started;  // the terminal's answer to "START"; empty: none
    const char* command;  // the command that waits
    Terminal terminal;
    bool stop;  // Stop() while it waits (the command waits a minute)
};

// Without Stop(): "START" waits a few seconds. With it: the operator's key
// and the network connection wait a minute.
const WaitCase kCases[] = {
    {"DialogStartSilent", "DLG_DIRECT", "", "START", Terminal::Silent, false},
    {"DialogStartChatty", "DLG_DIRECT", "", "START", Terminal::Chatty, false},
    {"DialogKeySilentStopped", "DLG_DIRECT", "DL:START", "READKEY|5", Terminal::Silent, true},
    {"DialogKeyChattyStopped", "DLG_DIRECT", "DL:START", "READKEY|5", Terminal::Chatty, true},
    {"ProxyStartSilent", "PROXY_MODE", "", "START", Terminal::Silent, false},
    {"ProxyStartChatty", "PROXY_MODE", "", "START", Terminal::Chatty, false},
    {"ProxyConnectSilentStopped", "PROXY_MODE", "PROXY:START", "CONNECT|bank", Terminal::Silent, true},
    {"ProxyConnectChattyStopped", "PROXY_MODE", "PROXY:START", "CONNECT|bank", Terminal::Chatty, true},
};

class WaitsTest : public ModeTest {};

TEST_P(WaitsTest, EveryWaitEnds) {
    for (const WaitCase& c : kCases) {
        SCOPED_TRACE(c.name);
        caller_.reset();
        testsupport::LoopbackPeer peer;
        Configure(peer.port());
        std::atomic<bool> waiting{false}, done{false};
        std::thread terminal([&] {
            if (!peer.Accept()) return;
            peer.ReadFrame();  // the start message
            if (*c.started) {
                peer.WriteFrame(c.started);
                peer.ReadFrame();  // the command's message
            }
            waiting = true;
            auto nextPing = Clock::now();
            // A wait that never ends fails the test rather than hanging it.
            const auto giveUp = Clock::now() + std::chrono::seconds(40);
            while (!done && Clock::now() < giveUp) {
                if (c.terminal == Terminal::Chatty && Clock::now() >= nextPing) {
                    peer.WriteFrame("PING:1");
                    nextPing += std::chrono::milliseconds(500);
                }
                // Answers ("CANCEL" too) and NAKs are read and ignored.
                peer.ReadFrame(50);
            }
        });
        Caller& caller = Register();
        if (*c.started) {
            ASSERT_EQ(caller.RunCmd(c.word, "START"), 0);
        }
        std::thread stopper;
        if (c.stop)
            stopper = std::thread([&] {
                while (!waiting && !done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                caller.Stop();
            });
        const auto began = Clock::now();
        EXPECT_EQ(caller.RunCmd(c.word, c.command), -1);
        const auto took = Clock::now() - began;
        done = true;
        if (stopper.joinable()) stopper.join();
        terminal.join();
        // Hang guards only: before, these waits lasted a minute and more.
        EXPECT_LT(took, std::chrono::seconds(c.stop ? 15 : 30));
    }
}

INSTANTIATE_TEST_SUITE_P(Object, WaitsTest, ::testing::Values(Door::Object), DoorName);

}  // namespace
}  // namespace modes
