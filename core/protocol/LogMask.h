// Card numbers and track data must never reach a log in clear. Everything the
// engine writes about payloads and raw bytes into the operation log or the
// trace passes through here first.
#pragma once

#include <optional>
#include <string>

namespace LogMask {

// Text with card-number-like digit runs (13 or more digits) masked (first six and last four
// digits kept) and the track data that follows a card number hidden.
std::string Text(const std::string& text);

// A TLV block with the values of card-data tags replaced by '*' (and what
// follows a tag cut short hidden whole), then masked as Text.
std::string TlvBlock(const std::string& block);

// A terminal payload as it may be logged: the tag blocks of "SETTAGS:" and
// "SEND_CARD:" and bare TLV blocks (isTlv) masked by tag, a contactless
// card's data block hidden whole, anything else as Text.
std::string Payload(const std::string& payload, bool isTlv);
std::string Payload(const std::string& payload);
// The same, but nothing when the payload can be shown as it stands: a frame
// of many kilobytes is then logged without a copy.
std::optional<std::string> MaskedPayload(const std::string& payload, bool isTlv);

// Raw link bytes for a one-line trace: printable characters kept, every
// other byte shown as '.', then masked as Text.
std::string Printable(const std::string& bytes);

}  // namespace LogMask
