#include "engine/ParamsJson.h"

#include <json-parser/json.h>

#include <cstring>
#include <memory>
#include <string>

#include "config/INI.h"
#include "platform/FileSnapshots.h"
#include "ri/File.h"

namespace {

struct JsonFree {
    void operator()(json_value* value) const { json_value_free(value); }
};
using JsonPtr = std::unique_ptr<json_value, JsonFree>;

bool IsString(const json_value* value) { return value && value->type == json_string; }

// The first object of the array whose "op_type" is the given text.
const json_value* FindOperation(const json_value& list, const std::string& operation) {
    for (const json_value* item : list.u.array) {
        if (!item || item->type != json_object)
            continue;
        for (const json_object_entry& member : item->u.object) {
            if (std::strcmp(member.name, "op_type") == 0 && IsString(member.value) &&
                std::string(member.value->u.string.ptr, member.value->u.string.length) == operation)
                return item;
        }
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

    const JsonPtr root(json_parse(text.data(), text.size()));
    if (!root || root->type != json_array)
        return presets;
    const json_value* preset = FindOperation(*root, std::to_string(operation));
    if (!preset)
        return presets;

    for (const json_object_entry& member : preset->u.object) {
        const std::string name = member.name;
        if (name != "qr_pay_sys_name" && name != "qr_pay_sys_type")
            continue;
        // A preset that is not a text, or an empty one, ends the presets.
        if (!IsString(member.value) || member.value->u.string.length == 0)
            break;
        presets.emplace_back(name, std::string(member.value->u.string.ptr, member.value->u.string.length));
    }
    return presets;
}
