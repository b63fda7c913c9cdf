// The TLV block of the "SETTAGS:" and "GETTAGS:" exchanges, as the terminal
// writes and reads it: tag bytes (1, 2 or 3, most significant first), one
// length byte, the value. Tags are named by their dictionary name or by
// their hexadecimal id ("9F02", "1F812E", "5A").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace termsim {

class TlvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Id of a dictionary name, or nothing. Internal ids (above 0xEFFFFF) are
// included so that the caller can tell "internal" from "unknown".
std::optional<std::uint32_t> TagIdByName(std::string_view name);

// Name of an id for messages, or its hexadecimal form.
std::string TagLabel(std::uint32_t id);

// A tag given by name or hexadecimal id; raises TlvError for an unknown
// name, a malformed id or an internal tag (which never travels as TLV).
std::uint32_t ParseTagId(std::string_view text);

// Tag bytes, one length byte, the value. Values longer than 127 bytes are
// refused: the other side reads the length as a signed byte.
std::string EncodeTlv(std::uint32_t id, std::string_view value);

// Reads a block the way the terminal's peer does: the tag continues after
// a first byte with its five low bits set (or 0xA1) while bit 7 is set, a
// length of 0 or above 127 stores nothing, a cut-short value stops parsing.
std::map<std::uint32_t, std::string> ParseTlv(std::string_view block);

// Digits packed two a byte, high nibble first, an odd count gets a leading
// zero nibble. Raises TlvError for a non-digit.
std::string PackBcd(std::string_view digits);

// Hexadecimal text (blanks allowed between pairs) to bytes.
std::string HexToBytes(std::string_view hex);

}  // namespace termsim
