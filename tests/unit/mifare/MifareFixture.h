// The engine on loopback in a contactless card conversation with the
// terminal, the caller's step parameters in its tags.
#pragma once

#include <string>

#include "EngineFixture.h"

namespace mifare {

using testsupport::Strings;

class MifareTest : public testsupport::EngineTest {
protected:
    std::string Settings() const override { return "NODIALOGS\nRESULT_FILE=rc.txt\n"; }

    // The caller's step parameters; an empty value leaves the tag unset.
    void SetTag(const std::string& name, const std::string& value) {
        tags_.Add(name, value, int(value.size()), Tags::TAG_RAW);
    }
    // The response code as it stands before the card conversation.
    void PresetCode() { tags_.Add("response_code", "999", 3, Tags::TAG_RAW); }
    std::string Code() const { return tags_.Get("response_code"); }

    // Serves one "MF:" event and returns every frame the terminal got for it.
    Strings Event(const std::string& event, int* result = nullptr) {
        const int sent = engine().ProcessCommand("MF:" + event);
        if (result) *result = sent;
        return FramesUntilMarker();
    }
};

}  // namespace mifare
