// The tag set of one API object: values of well-known names kept under their
// numeric BER-TLV tag id (the form in which the terminal exchanges them), and
// every other name kept as plain text in a parameter map. The name-to-id
// dictionary is process-wide.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

class Tags {
public:
    // How a value given as text is converted when stored and when read.
    enum TagType {
        TAG_RAW = 0,
        TAG_HEX = 1,
        TAG_INT = 2,
        TAG_SHORT = 3,
        TAG_CHAR = 4,
        TAG_BCD = 5,
    };

    // Ids above this are internal: kept and read like the others, never sent.
    static constexpr uint32_t kLastWireId = 0xEFFFFF;

    // Dictionary names are converted and stored under their id; any other name
    // is stored whole in the parameters. Returns 0.
    int Add(const std::string& name, const std::string& value, int length, int type);
    // 0, or -1 for an unknown type (nothing stored).
    int Add(uint32_t id, const std::string& value, int length, int type);
    int Add(const std::string& name, char value);
    int Add(uint32_t id, char value);

    // The value converted by type; falls back to the parameter of that name
    // when the converted value is empty.
    std::string Get(const std::string& name, int type = TAG_RAW) const;
    void Delete(const std::string& name);
    void Clear();
    bool IsExistParams(const std::string& name) const;
    const std::map<std::string, std::string>& GetParams() const { return params_; }

    // Re-keys a dictionary entry for the whole process and moves this object's
    // value from the old id to the new one.
    void SetDictionary(const std::string& name, uint32_t id);

    // TLV block of every value with a wire id (tag bytes, one length byte, value).
    std::string Make() const;
    // Stores the values of a TLV block; stops silently at the first missing byte.
    void Parse(const std::string& block);
    // One line a named value: "%20s: %s [ %s]\n". Card numbers and track data
    // are masked, since the listing goes into logs.
    std::string PrintTags() const;

    // Cursor primitives of the parser: take count bytes off the front;
    // count <= 0 raises ri::Exception("No data for Tags"), a short buffer the
    // integer -2.
    static std::string GetData(std::string& buffer, int count);
    static void TestSize(const std::string& buffer, int count);

    // Walks a TLV block as Parse reads it, calling visit(id, valueOffset,
    // valueLength) for every value; stops silently at the first missing byte.
    // Returns where the last whole tag ended: bytes from there on were not read.
    template <class Visit>
    static std::size_t Walk(const std::string& block, Visit&& visit);

    static std::optional<uint32_t> FindId(const std::string& name);
    // A copy of the dictionary (name -> id), in name order.
    static std::map<std::string, uint32_t> Dictionary();
    // Whether the value under this id is card data that must never reach a log.
    static bool IsSensitive(uint32_t id);
    // The value as it may be shown in a log (see IsSensitive).
    static std::string MaskForLog(uint32_t id, const std::string& value);

private:
    // One step of Walk: reads the tag at pos; false when the block ends.
    static bool NextTlv(const std::string& block, std::size_t& pos, uint32_t& id,
                        std::size_t& offset, std::size_t& length);

    std::unordered_map<uint32_t, std::string> values_;
    std::map<std::string, std::string> params_;
};

template <class Visit>
std::size_t Tags::Walk(const std::string& block, Visit&& visit) {
    std::size_t pos = 0, offset = 0, length = 0;
    uint32_t id = 0;
    while (NextTlv(block, pos, id, offset, length))
        if (length > 0) visit(id, offset, length);
    return pos;
}
