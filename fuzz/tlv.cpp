// The TLV blocks of "SETTAGS:" and the masking that stands between every
// payload and the logs: parsing, rebuilding and listing a block, and masking
// it as a block, as a payload and as plain text. A card number that the
// masking leaves readable is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "protocol/LogMask.h"
#include "protocol/TagDictionary.h"
#include "protocol/Tags.h"
#include "protocol/Tlv.h"

namespace {

// Thirteen digits in a row: what the masking takes for a card number.
bool HasCardNumber(const std::string& text) {
    std::size_t run = 0;
    for (const char c : text) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run >= 13) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string block(reinterpret_cast<const char*>(data), size);

    Tags tags;
    tags.Parse(block);
    Tags again;
    again.Parse(tags.Make());
    tags.PrintTags();

    Tlv::Walk(block, [&block](uint32_t, std::size_t offset, std::size_t length) {
        if (offset > block.size() || length > block.size() - offset) std::abort();
    });
    const std::string masked = LogMask::TlvBlock(block);
    if (masked.size() != block.size()) std::abort();
    Tlv::Walk(block, [&](uint32_t id, std::size_t offset, std::size_t length) {
        if (TagDictionary::IsSensitive(id) && masked.compare(offset, length, std::string(length, '*')) != 0) std::abort();
    });

    if (HasCardNumber(LogMask::Payload("SETTAGS:" + block))) std::abort();
    LogMask::Payload(block, true);
    if (HasCardNumber(LogMask::Text(block))) std::abort();
    if (HasCardNumber(LogMask::Printable(block))) std::abort();
    // A payload that is no tag block is masked as text.
    if (block.rfind("SETTAGS:", 0) != 0 && HasCardNumber(LogMask::Payload(block))) std::abort();
    return 0;
}
