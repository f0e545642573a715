#pragma once
// A small JSON reader for the conformance data files; test-only. It handles the whole JSON
// grammar the data uses. Strings come out as UTF-8; a lone UTF-16 surrogate escape becomes
// U+FFFD, which is what a browser does when it turns the JS string into the URL API's
// USVString, so the expectations in the data still apply.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url_test {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<JsonValue> array;
    std::map<std::string, JsonValue, std::less<>> object;

    bool is_null() const { return kind == Kind::Null; }
    bool is_string() const { return kind == Kind::String; }
    bool is_object() const { return kind == Kind::Object; }
    // Member lookup; nullptr when absent or when this is not an object.
    const JsonValue* find(std::string_view key) const;
};

// Parses a whole document; nullopt (with `error` set) on malformed JSON.
std::optional<JsonValue> parse_json(std::string_view text, std::string* error);

// Reads and parses a file; nullopt with `error` set on any failure.
std::optional<JsonValue> load_json_file(const std::string& path, std::string* error);

}  // namespace url_test
