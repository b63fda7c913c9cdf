// An engine (PPAD) in a throw-away installation, linked over loopback TCP to
// a peer that plays the terminal: a test sends the terminal's commands
// through ProcessCommand and reads the answers the terminal got, or drives
// the link primitives and plays the terminal's bytes itself.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Installation.h"
#include "LoopbackPeer.h"
#include "ProcessTrace.h"
#include "TempDir.h"
#include "engine/Ppad.h"

namespace testsupport {

// The link the connection set-up opens from the engine's settings, handed
// over to the engine as an operation does: true when it opened.
inline bool OpenTcpLink(PPAD& engine) {
    engine.Link().Attach(engine.Connector().EthConnect());
    return engine.Link().IsConnected();
}
inline bool OpenSerialLink(PPAD& engine, long timeout) {
    engine.Link().Attach(engine.Connector().ComConnect(timeout));
    return engine.Link().IsConnected();
}

class EngineTest : public ::testing::Test {
protected:
    // The lines of "zudorur.ini" every engine of the program gets, after
    // "USEAPPLOG=1" and "TIMEOUT=200" and before the lines of Build.
    virtual std::string Settings() const { return "NODIALOGS\n"; }

    // Builds the engine on "zudorur.ini" made of the common lines and these.
    void Build(const std::string& settings = "") {
        install_.Ini("rc_conv.ini", "");
        install_.Ini("rc_res.ini", "");
        install_.Ini("zudorur.ini", "USEAPPLOG=1\nTIMEOUT=200\n" + Settings() + settings);
        engine_ = std::make_unique<PPAD>(&tags_);
    }
    // Links the engine to the peer.
    void ConnectToPeer() {
        engine().Settings()["ADDR_IP"] = "127.0.0.1";
        engine().Settings()["PORT_IP"] = std::to_string(peer_.port());
        ASSERT_TRUE(OpenTcpLink(engine()));
        ASSERT_TRUE(peer_.Accept());
    }
    // Builds the engine and links it to the peer.
    void Start(const std::string& settings = "") {
        Build(settings);
        ConnectToPeer();
    }
    // A fresh engine and terminal connection on the same tags.
    void Restart(const std::string& settings = "") {
        engine_.reset();
        peer_.CloseConnection();
        Start(settings);
    }

    // Serves one terminal command and returns the answer the terminal got.
    std::string Ask(const std::string& command, int timeoutMs = 5000) {
        engine().ProcessCommand(command);
        return peer_.ReadFrame(timeoutMs);
    }
    // The frames on the line up to a marker the engine sends now.
    Strings FramesUntilMarker() {
        engine().Link().SendMsg("MARKER");
        Strings frames;
        for (;;) {
            const std::string frame = peer_.ReadFrame();
            if (frame == "MARKER" || frame.empty()) break;
            frames.push_back(frame);
        }
        return frames;
    }
    // True when the terminal got nothing more.
    bool Quiet() { return FramesUntilMarker().empty(); }

    std::string OperationLog() const { return install_.OperationLogs(); }
    // Trace written since the test began.
    std::string Trace() const { return trace_.Text(); }

    PPAD& engine() { return *engine_; }

    TraceSince trace_;
    Installation install_;
    LoopbackPeer peer_;
    Tags tags_;
    std::unique_ptr<PPAD> engine_;
};

}  // namespace testsupport
