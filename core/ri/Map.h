// A name/value map that serialises to JSON, URL or a packed text.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ri {

// Declared ahead because DataFormat::Parse fills a Map.
class Map;

// Add appends each pair to body with the format's separator; Make joins prefix, body and suffix,
// which stay empty for the URL and packed formats.
class DataFormat {
public:
    virtual ~DataFormat() = default;
    virtual void Add(const std::string& name, const std::string& value) = 0;
    virtual std::string Make() { return prefix + body + suffix; }
    virtual int Parse(const std::string& text, Map* map) = 0;

protected:
    std::string prefix;
    std::string body;
    std::string suffix;
};

class JsonFormat : public DataFormat {
public:
    JsonFormat();
    void Add(const std::string& name, const std::string& value) override;
    int Parse(const std::string& text, Map* map) override;
};

class UrlFormat : public DataFormat {
public:
    void Add(const std::string& name, const std::string& value) override;
    int Parse(const std::string& text, Map* map) override;
};

class PackFormat : public DataFormat {
public:
    void Add(const std::string& name, const std::string& value) override;
    int Parse(const std::string& text, Map* map) override;
};

class Map {
public:
    // Numbers 1 and 2 name no format: MakeFormat returns null for them.
    enum { FORMAT_JSON = 0, FORMAT_URL = 3, FORMAT_PACK = 4 };

    explicit Map(int defaultFormat = FORMAT_JSON) : defaultFormat_(defaultFormat) {}
    virtual ~Map() = default;

    static std::vector<std::string> Explode(const std::string& text, const std::string& delimiter);
    static void Explode(std::vector<std::string>* list, const std::string& text, const std::string& delimiter);

    void Set(const std::string& name, const std::string& value);
    // A negative format means the map's default; an unknown one gives "".
    std::string Make(int format = -1) const;

    const std::map<std::string, std::string>& Items() const { return items_; }

    // A new object each call, since a serialiser's body keeps growing with every Add.
    static std::unique_ptr<DataFormat> MakeFormat(int format);

private:
    // Keyed by name, so Set on an existing name replaces its value and iteration runs in name
    // order.
    std::map<std::string, std::string> items_;
    int defaultFormat_;
};

}  // namespace ri
