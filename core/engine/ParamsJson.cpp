#include "engine/ParamsJson.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "config/INI.h"
#include "platform/FileSnapshots.h"
#include "ri/File.h"

namespace {

// One member of an object of the top array, in the file's order, a name
// written twice included: a text, or no text.
struct Member {
    std::string name;
    std::optional<std::string> text;
};
using Object = std::vector<Member>;

// Collects the members of the objects directly in the top array, as the
// parser meets them; anything deeper is passed over. The file parses as a
// whole or gives nothing.
class TopObjects : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::vector<Object>> objects;  // none until the top array ends

    bool null() override { return Value(std::nullopt); }
    bool boolean(bool) override { return Value(std::nullopt); }
    bool number_integer(number_integer_t) override { return Value(std::nullopt); }
    bool number_unsigned(number_unsigned_t) override { return Value(std::nullopt); }
    bool number_float(number_float_t, const string_t&) override { return Value(std::nullopt); }
    bool string(string_t& value) override { return Value(value); }
    bool binary(binary_t&) override { return Value(std::nullopt); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) return false;  // the top is no array
        if (depth_ == 1) found_.emplace_back();
        Value(std::nullopt);
        ++depth_;
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ == 2) found_.back().push_back(Member{name, std::nullopt});
        pending_ = depth_ == 2;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ > 0) Value(std::nullopt);
        ++depth_;
        return true;
    }
    bool end_array() override {
        if (--depth_ == 0) objects = std::move(found_);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        objects.reset();
        return false;
    }

private:
    // A value: of a member of a top object, it is that member's.
    bool Value(std::optional<std::string> text) {
        if (pending_ && depth_ == 2) found_.back().back().text = std::move(text);
        pending_ = false;
        return depth_ > 0;
    }

    std::vector<Object> found_;
    int depth_ = 0;
    bool pending_ = false;
};

// The first object of the array whose "op_type" is the given text.
const Object* FindOperation(const std::vector<Object>& list, const std::string& operation) {
    for (const Object& item : list) {
        for (const Member& member : item)
            if (member.name == "op_type" && member.text == operation) return &item;
    }
    return nullptr;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> OperationPresets(int operation) {
    std::vector<std::pair<std::string, std::string>> presets;
    if (operation < 0)
        return presets;
    const std::string file = ri::INI::IniPath("params.json");
    if (!ri::File::Exists(file))
        return presets;
    // Read through the process's cache: parsed anew, opened only when changed.
    const auto bytes = platform::FileSnapshots::OfProcess().Read(file);
    if (!bytes || bytes->empty())
        return presets;
    const std::string& text = *bytes;

    // A file that does not parse, or whose top is no array, has no presets.
    TopObjects top;
    nlohmann::json::sax_parse(text, &top);
    if (!top.objects)
        return presets;
    const Object* preset = FindOperation(*top.objects, std::to_string(operation));
    if (!preset)
        return presets;

    for (const Member& member : *preset) {
        if (member.name != "qr_pay_sys_name" && member.name != "qr_pay_sys_type")
            continue;
        // A preset that is not a text, or an empty one, ends the presets.
        if (!member.text || member.text->empty())
            break;
        presets.emplace_back(member.name, *member.text);
    }
    return presets;
}
