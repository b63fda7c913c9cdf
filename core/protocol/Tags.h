// The tag set of one API object: values of well-known names kept under their
// numeric BER-TLV tag id (the form in which the terminal exchanges them), and
// every other name kept as plain text in a parameter map. The name-to-id
// dictionary is process-wide (TagDictionary.h).
#pragma once

#include <cstdint>
#include <map>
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

    // TLV block of every value with a wire id (TagDictionary::kLastWireId at
    // most): tag bytes, one length byte, value.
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

private:
    std::unordered_map<uint32_t, std::string> values_;
    std::map<std::string, std::string> params_;
};
