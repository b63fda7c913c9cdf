// The cash register's seat for the two modes it drives command by command
// ("DLG_DIRECT", "PROXY_MODE"): one API object reached through either door a
// cash register has, the C++ object of libzelvan.so or a handle of
// libdorvix.so; a throw-away installation; the simulated terminal on
// loopback TCP.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DorvixLibrary.h"
#include "Installation.h"
#include "LoopbackPeer.h"
#include "ProcessTrace.h"
#include "ScriptedTerminal.h"
#include "ZelvanLibrary.h"
#include "orvan/Zelvan.h"
#include "termsim/Simulator.h"

namespace modes {

// One API object as the cash register holds it.
class Caller {
public:
    virtual ~Caller() = default;
    virtual int RunCmd(const char* word, const std::string& data) = 0;
    virtual int Set(const char* name, const std::string& value) = 0;
    // The whole value, zero bytes included.
    virtual std::string Get(const char* name) = 0;
    virtual void Stop() = 0;
    virtual std::string LastError() = 0;
};

// The object of libzelvan.so, called through its interface.
class ObjectCaller : public Caller {
public:
    ObjectCaller() : object_(testsupport::ZelvanFactory()()) {}
    int RunCmd(const char* word, const std::string& data) override {
        return object_->Run(word, data.c_str(), int(data.size()));
    }
    int Set(const char* name, const std::string& value) override {
        return object_->Set(name, value.data(), int(value.size()), -1);
    }
    std::string Get(const char* name) override {
        std::vector<char> buffer(4096);
        const int n = object_->Get(name, buffer.data(), int(buffer.size()), -1);
        return n > 0 ? std::string(buffer.data(), std::size_t(n)) : std::string();
    }
    void Stop() override { object_->Stop(); }
    std::string LastError() override { return object_->GetLastError(); }

private:
    std::unique_ptr<Zelvan> object_;
};

// A handle of libdorvix.so, called through its C entry points.
class DorvixCaller : public Caller {
public:
    DorvixCaller() : lib_(dorvixtest::Built()), handle_(lib_.CreateZelvan()) {
        if (!handle_) throw std::runtime_error("CreateZelvan gave nothing");
    }
    ~DorvixCaller() override { lib_.DeleteZelvan(handle_); }
    int RunCmd(const char* word, const std::string& data) override {
        return lib_.ZelvanRunCmd(handle_, word, data.c_str(), -1);
    }
    int Set(const char* name, const std::string& value) override {
        return lib_.ZelvanSet(handle_, name, value.data(), int(value.size()));
    }
    std::string Get(const char* name) override {
        std::vector<char> buffer(4096);
        const int n = lib_.ZelvanGet(handle_, name, buffer.data(), int(buffer.size()));
        return n > 0 ? std::string(buffer.data(), std::size_t(n)) : std::string();
    }
    void Stop() override { lib_.Stop(handle_); }
    // The C entry points have no call for it; the handle is the object.
    std::string LastError() override { return static_cast<Zelvan*>(handle_)->GetLastError(); }

private:
    dorvixtest::DorvixLibrary& lib_;
    ZelvanHandle handle_;
};

enum class Door { Object, Dorvix };

using testsupport::ClosedPort;

inline std::string DoorName(const ::testing::TestParamInfo<Door>& info) {
    return info.param == Door::Object ? "Libzelvan" : "Libdorvix";
}

// Every test with its own installation and current folder (where the core
// library looks first for "zelvan.ini"); the trace is written in full, so a
// card number in clear would show in it.
class ModeTest : public ::testing::TestWithParam<Door> {
protected:
    void TearDown() override {
        caller_.reset();
        sim_.Reset();
    }

    Caller& Register() {
        if (!caller_) {
            if (GetParam() == Door::Object)
                caller_ = std::make_unique<ObjectCaller>();
            else
                caller_ = std::make_unique<DorvixCaller>();
        }
        return *caller_;
    }

    int Dlg(const std::string& command) { return Register().RunCmd("DLG_DIRECT", command); }
    int Proxy(const std::string& command) { return Register().RunCmd("PROXY_MODE", command); }

    // The terminal on TCP at the given port.
    void Configure(int port, const std::string& extra = "") {
        install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(port) +
                                        "\nTIMEOUT=300\nUSEAPPLOG=1\n" + extra);
    }

    // Starts the simulated terminal on a free loopback port and points the
    // settings at it.
    termsim::Simulator& Simulate(termsim::Scenario scenario, termsim::Options options = {}) {
        options.timeoutMs = 20000;
        auto& sim = sim_.Play(std::move(scenario), std::move(options));
        Configure(sim.endpoint().port);
        return sim;
    }
    termsim::Simulator& Simulate(const std::string& text, termsim::Options options = {}) {
        return Simulate(termsim::Scenario::Parse(text, "test.sim"), std::move(options));
    }
    static termsim::Scenario Shipped(const std::string& name) { return testsupport::ScriptedTerminal::Shipped(name); }

    void ExpectScenarioRan() { sim_.ExpectRanAsWritten(); }

    // What the core library traced since the test began.
    std::string Traced() const { return trace_.Text(); }

    testsupport::Installation install_;
    testsupport::Seat seat_{install_, "LogType=6\n"};
    const testsupport::TraceSince trace_{testsupport::ZelvanTracePath()};
    testsupport::ScriptedTerminal sim_;
    std::unique_ptr<Caller> caller_;
};

// One command of the caller, what it must put on the line and what the
// terminal does then (scenario steps), and the result it must give. An empty
// message means that nothing may go on the line: the next command's message
// is the next frame the terminal gets.
struct Step {
    const char* command;
    const char* message;
    const char* terminal;
    int result;
};

// The scenario that checks a table of steps.
inline std::string ScenarioOf(const std::vector<Step>& steps) {
    std::string text;
    for (const Step& s : steps) {
        if (!*s.message) continue;
        text += std::string("expect ") + s.message + "\n" + s.terminal + "\n";
    }
    return text;
}

}  // namespace modes
