// The process-wide tag dictionary: the well-known tag names and the numeric
// BER-TLV ids under which the terminal exchanges their values, and which of
// those values are card data that must never reach a log. A tag set
// (Tags.h) keeps its values under these ids; what only names, looks up or
// masks ids needs no more than this.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace TagDictionary {

// Ids above this are internal: kept and read like the others, never sent.
inline constexpr uint32_t kLastWireId = 0xEFFFFF;

std::optional<uint32_t> FindId(const std::string& name);
// A copy of the dictionary (name -> id), in name order.
std::map<std::string, uint32_t> Entries();
// Gives a known name another id for the whole process. Returns the id it had,
// or nothing when the name is unknown or has that id already (then nothing
// changes).
std::optional<uint32_t> Rekey(const std::string& name, uint32_t id);

// Whether the value under this id is card data that must never reach a log.
bool IsSensitive(uint32_t id);
// The value as it may be shown in a log (see IsSensitive).
std::string MaskForLog(uint32_t id, const std::string& value);
// The same for the tag of this name; a name the dictionary does not know
// names no card data, and its value is shown as it stands.
std::string MaskForLog(const std::string& name, const std::string& value);

}  // namespace TagDictionary
