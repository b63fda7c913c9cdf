// Several API objects of one process, each running operations on a thread
// of its own against a simulated terminal of its own, while other threads
// ask them to stop: every object gets its own terminal's result, every stop
// reaches the terminal that was asked, and nothing is shared by accident
// (under ThreadSanitizer, no race is reported).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Installation.h"
#include "ScriptedTerminal.h"
#include "ZelvanLibrary.h"
#include "orvan/Zelvan.h"
#include "termsim/Simulator.h"

namespace {

constexpr int kObjects = 4;
constexpr int kRuns = 3;

// The terminal keeps asking whether the cash register wants to stop, then
// ends the operation with its own RRN.
const std::string kTerminal = R"(
match *
send BEGINTR:
expect OK
repeat 15
  send PING:
  match *
  wait 3ms
end
send-tags SETTAGS:
  rrn  text  ${RRN}
end
expect OK
)" + testsupport::kStoreZeroAndEnd;

std::string Value(Zelvan& z, const char* name) {
    char buffer[256] = {};
    const int n = z.Get(name, buffer, int(sizeof buffer), -1);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

class Threads : public ::testing::Test {
protected:
    void SetUp() override {
        install_.Ini("ops.ini", "1=1,1,Purchase\n");
        // No last-operation guard: the objects share the work folder.
        install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nTIMEOUT=300\nPPAD_IDLE_TO=10000\n"
                                    "NODIALOGS\nOPERATION_INI_FILE=ops.ini\n");
    }

    testsupport::Installation install_;
    testsupport::Seat seat_{install_};
};

TEST_F(Threads, ObjectsOnThreadsWithStopsFromOthers) {
    std::vector<testsupport::ScriptedTerminal> terminals(kObjects);
    std::vector<std::unique_ptr<Zelvan>> objects;
    for (int i = 0; i < kObjects; ++i) {
        termsim::Options options;
        options.loop = kRuns;
        terminals[i].Play(termsim::Scenario::Parse(kTerminal, "terminal.sim", {{"RRN", "RRN00000000" + std::to_string(i)}}),
                          options);
        objects.emplace_back(testsupport::ZelvanFactory()());
        ASSERT_TRUE(objects.back());
        Zelvan& z = *objects.back();
        ASSERT_EQ(z.Set("PORT_IP", std::to_string(terminals[i]->endpoint().port).c_str(), -1, -1), 0);
        ASSERT_EQ(z.Set("amount", "1000", -1, -1), 0);
    }

    // Every object runs its operations on a thread of its own; two more
    // threads keep asking the odd and the even objects to stop.
    std::vector<std::atomic<int>> results(kObjects * kRuns);
    std::vector<std::atomic<bool>> running(kObjects);
    std::vector<std::string> rrns(kObjects * kRuns);
    std::atomic<int> working{kObjects};
    std::vector<std::thread> threads;
    for (int i = 0; i < kObjects; ++i)
        threads.emplace_back([&, i] {
            for (int run = 0; run < kRuns; ++run) {
                running[i] = true;
                results[i * kRuns + run] = objects[i]->Run(1);
                running[i] = false;
                rrns[i * kRuns + run] = Value(*objects[i], "rrn");
            }
            --working;
        });
    for (int parity = 0; parity < 2; ++parity)
        threads.emplace_back([&, parity] {
            while (working > 0) {
                for (int i = parity; i < kObjects; i += 2)
                    if (running[i]) objects[i]->Stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    for (auto& thread : threads) thread.join();

    for (int i = 0; i < kObjects; ++i) {
        SCOPED_TRACE("object " + std::to_string(i));
        terminals[i].ExpectRanAsWritten();
        for (int run = 0; run < kRuns; ++run) {
            EXPECT_EQ(results[i * kRuns + run], 0);
            EXPECT_EQ(rrns[i * kRuns + run], "RRN00000000" + std::to_string(i));
        }
        // Each run was asked to stop while it asked: the terminal heard it.
        int cancels = 0;
        for (const auto& frame : terminals[i]->record().Frames(termsim::RecordEntry::Kind::Received))
            cancels += frame == "CANCEL";
        EXPECT_GE(cancels, kRuns);
        EXPECT_EQ(objects[i]->Stop(), 0);  // nothing runs any more
    }
}

}  // namespace
