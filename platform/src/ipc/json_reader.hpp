#pragma once
// A strict JSON (RFC 8259) reader for messages from pages. It validates the whole text and
// hands back the members of the top-level object as raw slices; nothing is built for values
// nobody reads. Deeply nested or malformed text is an error, never a crash.

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform::ipc {

enum class JsonType { object, array, string, number, boolean, null };

struct JsonMember {
    std::string name;      // decoded
    JsonType type;
    std::string_view raw;  // the value's text, a slice of the input
};

// Nesting deeper than this is refused; it keeps the recursive reader's stack small.
inline constexpr int kMaxJsonDepth = 128;

// Reads `text`, which must be one JSON object (surrounded by optional whitespace) in UTF-8.
Result<std::vector<JsonMember>> read_json_object(std::string_view text);

// Decodes the raw text of a string value that read_json_object accepted. Escaped lone
// surrogates become U+FFFD.
std::string decode_json_string(std::string_view raw);

}  // namespace platform::ipc
