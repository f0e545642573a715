/*
 * Parses JSON text into JsonValue trees for URL tests, either from a string or from a whole file
 * read in binary mode. A private recursive-descent Reader walks the text with one offset: values,
 * arrays and objects call each other, and nesting depth is passed down so that deep input stops at
 * a limit. Only the first error is kept, and document() adds the offset where parsing stopped.
 * Strings decode JSON escapes, including UTF-16 surrogate pairs, into UTF-8.
 */
#include "json_reader.hpp"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "url/utf8.hpp"

namespace url_test {
namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Parses one value, skips trailing whitespace and requires the end of the text. For "1 x", the
    // error is "trailing characters at offset 2". On failure, *error is set and no value is
    // returned.
    std::optional<JsonValue> document(std::string* error) {
        auto value = parse_value(0);
        skip_space();
        if (value && pos_ != text_.size()) error_ = "trailing characters";
        if (!error_.empty()) {
            *error = error_ + " at offset " + std::to_string(pos_);
            return std::nullopt;
        }
        return value;
    }

private:
    // The outermost value has depth 0 and each array or object adds 1 for its members. Parsing a
    // value at depth 65 fails, so the 66th nested bracket is refused before recursion can grow
    // further.
    static constexpr int kMaxDepth = 64;

    void skip_space() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' ||
                text_[pos_] == '\t')) {
            ++pos_;
        }
    }

    // Prefix match only. "nullx" takes "null" and leaves "x" for the caller to reject as trailing
    // or as a missing separator.
    bool consume(std::string_view word) {
        if (text_.substr(pos_).starts_with(word)) {
            pos_ += word.size();
            return true;
        }
        return false;
    }

    // Keeps the first message. Inner failures unwind through outer ones without replacing the real
    // cause.
    std::optional<JsonValue> fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return std::nullopt;
    }

    std::optional<JsonValue> parse_value(int depth) {
        if (depth > kMaxDepth) return fail("nesting too deep");
        skip_space();
        if (pos_ >= text_.size()) return fail("unexpected end");
        JsonValue v;
        const char c = text_[pos_];
        if (c == '{') return parse_object(depth);
        if (c == '[') return parse_array(depth);
        if (c == '"') {
            auto s = parse_string();
            if (!s) return std::nullopt;
            v.kind = JsonValue::Kind::String;
            v.string = std::move(*s);
            return v;
        }
        // A default-constructed JsonValue stands for null.
        if (consume("null")) return v;
        if (consume("true")) {
            v.kind = JsonValue::Kind::Bool;
            v.boolean = true;
            return v;
        }
        // Only the kind is set, so false relies on the default of boolean.
        if (consume("false")) {
            v.kind = JsonValue::Kind::Bool;
            return v;
        }
        return parse_number();
    }

    // Collects the longest run of number characters, then requires from_chars to use all of it.
    // "1.5e3" gives 1500, while "1-2" stops at '-' and "+1" is refused, both reported as "bad
    // value". An empty run means the text started no known value.
    std::optional<JsonValue> parse_number() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && std::string_view("+-.0123456789eE").find(text_[pos_]) !=
                                          std::string_view::npos) {
            ++pos_;
        }
        JsonValue v;
        v.kind = JsonValue::Kind::Number;
        const auto [ptr, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, v.number);
        if (start == pos_ || ec != std::errc() || ptr != text_.data() + pos_) {
            return fail("bad value");
        }
        return v;
    }

    std::optional<JsonValue> parse_array(int depth) {
        ++pos_;  // '['
        JsonValue v;
        v.kind = JsonValue::Kind::Array;
        skip_space();
        if (consume("]")) return v;
        while (true) {
            auto item = parse_value(depth + 1);
            if (!item) return std::nullopt;
            v.array.push_back(std::move(*item));
            skip_space();
            if (consume(",")) continue;
            if (consume("]")) return v;
            return fail("expected ',' or ']'");
        }
    }

    // Keys must be strings. insert_or_assign makes a repeated key keep its last value, so
    // {"a":1,"a":2} yields a = 2.
    std::optional<JsonValue> parse_object(int depth) {
        ++pos_;  // '{'
        JsonValue v;
        v.kind = JsonValue::Kind::Object;
        skip_space();
        if (consume("}")) return v;
        while (true) {
            skip_space();
            if (pos_ >= text_.size() || text_[pos_] != '"') return fail("expected key");
            auto key = parse_string();
            if (!key) return std::nullopt;
            skip_space();
            if (!consume(":")) return fail("expected ':'");
            auto item = parse_value(depth + 1);
            if (!item) return std::nullopt;
            v.object.insert_or_assign(std::move(*key), std::move(*item));
            skip_space();
            if (consume(",")) continue;
            if (consume("}")) return v;
            return fail("expected ',' or '}'");
        }
    }

    // Requires exactly four hex digits: "00e9" gives 0xE9, while "12G4" stops early and fails the
    // end-pointer check. The offset moves only on success.
    std::optional<std::uint32_t> hex4() {
        if (pos_ + 4 > text_.size()) return std::nullopt;
        std::uint32_t value = 0;
        const char* begin = text_.data() + pos_;
        const auto [ptr, ec] = std::from_chars(begin, begin + 4, value, 16);
        if (ec != std::errc() || ptr != begin + 4) return std::nullopt;
        pos_ += 4;
        return value;
    }

    // Starts at the opening quote. Characters other than backslash, control characters included,
    // are copied byte for byte. Running out of text anywhere reports "unterminated string".
    std::optional<std::string> parse_string() {
        ++pos_;  // opening quote
        std::string out;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) break;
            const char e = text_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    auto unit = hex4();
                    if (!unit) {
                        fail("bad \\u escape");
                        return std::nullopt;
                    }
                    std::uint32_t cp = *unit;
                    if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(pos_).starts_with("\\u")) {
                        const std::size_t save = pos_;
                        pos_ += 2;
                        auto low = hex4();
                        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                            // Example: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
                            // 0x1F600.
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                        } else {
                            // The next escape is not a low surrogate, so the offset goes back and
                            // that escape is decoded on its own.
                            pos_ = save;
                        }
                    }
                    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // lone surrogate
                    platform::url_detail::append_utf8(out, cp);
                    break;
                }
                default:
                    fail("bad escape");
                    return std::nullopt;
            }
        }
        fail("unterminated string");
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

// Returns null for a value that is not an object and for a missing key. The pointer refers into
// this value's map and is valid only while this value is alive and unchanged.
const JsonValue* JsonValue::find(std::string_view key) const {
    if (kind != Kind::Object) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

std::optional<JsonValue> parse_json(std::string_view text, std::string* error) {
    return Reader(text).document(error);
}

// Reads the whole file unchanged in binary mode and parses it. A file that cannot be opened
// reports "cannot open" with the path.
std::optional<JsonValue> load_json_file(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    return parse_json(contents.str(), error);
}

}  // namespace url_test
