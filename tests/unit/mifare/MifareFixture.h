// An engine in a throw-away installation, linked over loopback TCP to a peer
// that plays the terminal in a contactless card conversation.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Installation.h"
#include "LoopbackPeer.h"
#include "TempDir.h"
#include "engine/Frame.h"
#include "engine/Ppad.h"
#include "log/Trace.h"

namespace mifare {

using Strings = std::vector<std::string>;

class MifareEngine : public PPAD {
public:
    using PPAD::PPAD;
    using PPAD::link_;
    int MifareProcessForTest(const std::string& payload) { return MifareProcess(payload); }
};

// The process-wide trace, registered in a folder of its own at the level that
// writes every line, before any engine asks for it.
inline const std::string& TracePath() {
    static testsupport::TempDir folder;
    static const std::string path = [] {
        const std::string file = folder / "mifare-trace.log";
        ri::Trace::Get(file, ri::Trace::LEVEL_DEBUG6, ri::Trace::LEVEL_ERROR);
        return file;
    }();
    return path;
}

class MifareTest : public ::testing::Test {
protected:
    MifareTest() : traceStart_(testsupport::TempDir::read(TracePath()).size()) {}

    // Builds the engine on "zudorur.ini" made of the common lines and these,
    // and links it to the peer.
    void Start(const std::string& settings = "") {
        install_.Ini("rc_conv.ini", "");
        install_.Ini("rc_res.ini", "");
        install_.Ini("zudorur.ini", "USEAPPLOG=1\nTIMEOUT=200\nNODIALOGS\nRESULT_FILE=rc.txt\n" + settings);
        engine_ = std::make_unique<MifareEngine>(&tags_);
        engine().Settings()["ADDR_IP"] = "127.0.0.1";
        engine().Settings()["PORT_IP"] = std::to_string(peer_.port());
        ASSERT_EQ(engine().EthConnect(), 0);
        ASSERT_TRUE(peer_.Accept());
    }
    // A fresh engine and terminal connection on the same tags.
    void Restart(const std::string& settings = "") {
        engine_.reset();
        peer_.CloseConnection();
        Start(settings);
    }

    // The caller's step parameters; an empty value leaves the tag unset.
    void SetTag(const std::string& name, const std::string& value) {
        tags_.Add(name, value, int(value.size()), Tags::TAG_RAW);
    }
    // The response code as it stands before the card conversation.
    void PresetCode() { tags_.Add("response_code", "999", 3, Tags::TAG_RAW); }
    std::string Code() const { return tags_.Get("response_code"); }

    // Serves one "MF:" event and returns every frame the terminal got for it.
    Strings Ask(const std::string& event, int* result = nullptr) {
        const int sent = engine().ProcessCommand("MF:" + event);
        if (result) *result = sent;
        return FramesUntilMarker();
    }
    // The frames on the line up to a marker the engine sends now.
    Strings FramesUntilMarker() {
        engine().SendMsg("MARKER");
        Strings frames;
        for (;;) {
            const std::string frame = peer_.ReadFrame();
            if (frame == "MARKER" || frame.empty()) break;
            frames.push_back(frame);
        }
        return frames;
    }

    // Trace written since the test began.
    std::string Trace() const { return testsupport::TempDir::read(TracePath()).substr(traceStart_); }

    MifareEngine& engine() { return *engine_; }

    std::size_t traceStart_;
    testsupport::Installation install_;
    testsupport::LoopbackPeer peer_;
    Tags tags_;
    std::unique_ptr<MifareEngine> engine_;
};

}  // namespace mifare
