/*
 * Serialises a Map's pairs through a DataFormat chosen by number and reads the three formats back.
 * Make creates a fresh serialiser, feeds it every item in name order and wraps the joined body in
 * the format's prefix and suffix; Parse splits the text with Explode and stores each pair with
 * Set, so a repeated name keeps its last value.
 */
#include "ri/Map.h"

namespace ri {
namespace {

// Splits "name<sep>value" at the first separator; false when there is none.
bool SplitPair(const std::string& item, const std::string& separator, std::string* name, std::string* value) {
    // Only the first separator splits, so "a=b=c" gives name "a" and value "b=c".
    const size_t at = item.find(separator);
    if (at == std::string::npos)
        return false;
    *name = item.substr(0, at);
    *value = item.substr(at + separator.size());
    return true;
}

// Reads "name<pair>value" items joined by delimiter into the map.
int ParseItems(const std::string& text, const std::string& delimiter, const std::string& pair, Map* map) {
    if (!map)
        return -1;
    for (const std::string& item : Map::Explode(text, delimiter)) {
        // Empty items come from doubled or leading delimiters, as in "a=1&&b=2", and are skipped.
        if (item.empty())
            continue;
        std::string name, value;
        if (!SplitPair(item, pair, &name, &value))
            return -1;
        map->Set(name, value);
    }
    return 0;
}

}  // namespace

JsonFormat::JsonFormat() {
    prefix = "{";
    suffix = "}";
}

void JsonFormat::Add(const std::string& name, const std::string& value) {
    if (!body.empty())
        body += ",";
    body += "\"" + name + "\":\"" + value + "\"";
}

// Reads back what Make writes: a flat object of quoted names and values,
// neither of them escaped (so a value cannot hold the three characters ",").
int JsonFormat::Parse(const std::string& text, Map* map) {
    if (!map)
        return -1;
    const size_t open = text.find('{');
    const size_t close = text.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return -1;
    // For {"a":"1","b":"2"} the inner text is "a":"1","b":"2"; dropping its outer quotes and
    // splitting at "," leaves a":"1 and b":"2, each then cut at ":".
    const std::string inner = text.substr(open + 1, close - open - 1);
    // Whitespace-only braces, as in "{ }", count as an empty object.
    if (inner.find_first_not_of(" \t\r\n") == std::string::npos)
        return 0;
    if (inner.size() < 2 || inner.front() != '"' || inner.back() != '"')
        return -1;
    for (const std::string& item : Map::Explode(inner.substr(1, inner.size() - 2), "\",\"")) {
        std::string name, value;
        if (!SplitPair(item, "\":\"", &name, &value))
            return -1;
        map->Set(name, value);
    }
    return 0;
}

void UrlFormat::Add(const std::string& name, const std::string& value) {
    if (!body.empty())
        body += "&";
    body += name + "=" + value;
}

int UrlFormat::Parse(const std::string& text, Map* map) { return ParseItems(text, "&", "=", map); }

void PackFormat::Add(const std::string& name, const std::string& value) {
    if (!body.empty())
        body += "///";
    body += name + "::" + value;
}

int PackFormat::Parse(const std::string& text, Map* map) { return ParseItems(text, "///", "::", map); }

std::vector<std::string> Map::Explode(const std::string& text, const std::string& delimiter) {
    std::vector<std::string> list;
    Explode(&list, text, delimiter);
    return list;
}

void Map::Explode(std::vector<std::string>* list, const std::string& text, const std::string& delimiter) {
    // Empty text or an empty delimiter returns before the list is cleared, so earlier contents
    // stay.
    if (!list || text.empty() || delimiter.empty())
        return;
    list->clear();
    size_t start = 0;
    // A delimiter at the very end adds no empty item: "a&b&" gives a and b, while "a&&b" gives a,
    // an empty item and b.
    for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, start)) {
        list->push_back(text.substr(start, at - start));
        start = at + delimiter.size();
    }
    if (start < text.size())
        list->push_back(text.substr(start));
}

void Map::Set(const std::string& name, const std::string& value) { items_[name] = value; }

std::string Map::Make(int format) const {
    std::unique_ptr<DataFormat> serialiser = MakeFormat(format < 0 ? defaultFormat_ : format);
    // An unknown format number, such as 1 or 2, has no serialiser and gives an empty text.
    if (!serialiser)
        return {};
    for (const auto& [name, value] : items_)
        serialiser->Add(name, value);
    return serialiser->Make();
}

std::unique_ptr<DataFormat> Map::MakeFormat(int format) {
    switch (format) {
        case FORMAT_JSON: return std::make_unique<JsonFormat>();
        case FORMAT_URL: return std::make_unique<UrlFormat>();
        case FORMAT_PACK: return std::make_unique<PackFormat>();
        default: return nullptr;
    }
}

}  // namespace ri
