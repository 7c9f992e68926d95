// CSV records and the flattening of JSON objects into them.
#include "app/Csv.h"

namespace kxv::app {

namespace {

// Text with no comma, quote, CR or LF is returned as it is. Otherwise it is wrapped in quotes and
// each inner quote is doubled: a"b,c becomes "a""b,c".
std::string Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// Strings give their raw text without JSON quotes, while numbers and booleans give their JSON
// dump, such as 1.5 or true.
std::string Leaf(const nlohmann::json& value) {
    if (value.is_null()) {
        return "";
    }
    if (value.is_string()) {
        return value.get<std::string>();
    }
    // Texts that are not valid UTF-8 cannot reach here: only strings can hold them.
    return value.dump();
}

// Any object or array element makes the array structured; an empty array counts as plain, so it
// becomes one empty field.
bool IsPlainArray(const nlohmann::json& value) {
    for (const auto& element : value) {
        if (element.is_structured()) {
            return false;
        }
    }
    return true;
}

}  // namespace

void WriteCsvRecord(std::ostream& out, const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        out << (i ? "," : "") << Field(fields[i]);
    }
    out << "\r\n";
}

// Objects extend the path with "key.", arrays of structured values extend it with their index, and
// plain arrays and scalars are stored at the path itself. For example, {"a":{"b":[1,2]}} with an
// empty path gives a.b = "1;2". An empty object adds no field, and a later write to the same path
// replaces the earlier one.
void FlattenJson(const nlohmann::json& value, const std::string& path,
                 std::map<std::string, std::string>& fields) {
    const std::string prefix = path.empty() ? "" : path + ".";
    if (value.is_object()) {
        for (const auto& [key, element] : value.items()) {
            FlattenJson(element, prefix + key, fields);
        }
    } else if (value.is_array() && IsPlainArray(value)) {
        std::string joined;
        for (size_t i = 0; i < value.size(); ++i) {
            joined += (i ? ";" : "") + Leaf(value[i]);
        }
        fields[path] = joined;
    } else if (value.is_array()) {
        for (size_t i = 0; i < value.size(); ++i) {
            FlattenJson(value[i], prefix + std::to_string(i), fields);
        }
    } else {
        fields[path] = Leaf(value);
    }
}

}  // namespace kxv::app
