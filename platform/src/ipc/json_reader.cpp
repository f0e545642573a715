#include "ipc/json_reader.hpp"

#include "url/utf8.hpp"

namespace platform::ipc {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    Result<std::vector<JsonMember>> top_level_object() {
        skip_whitespace();
        if (peek() != '{') return error("expected a JSON object");
        std::vector<JsonMember> members;
        if (auto read = object(0, &members); !read) return std::unexpected(read.error());
        skip_whitespace();
        if (pos_ != text_.size()) return error("unexpected text after the object");
        return members;
    }

private:
    char peek() const noexcept { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    bool at_end() const noexcept { return pos_ >= text_.size(); }

    std::unexpected<Error> error(std::string_view what) const {
        return fail("malformed JSON at byte " + std::to_string(pos_) + ": " + std::string(what));
    }

    void skip_whitespace() noexcept {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
    }

    // Reads one value at the current position; `depth` counts the containers around it.
    Result<JsonType> value(int depth) {
        skip_whitespace();
        if (at_end()) return error("expected a value");
        switch (peek()) {
            case '{':
                if (auto read = object(depth, nullptr); !read) return std::unexpected(read.error());
                return JsonType::object;
            case '[':
                if (auto read = array(depth); !read) return std::unexpected(read.error());
                return JsonType::array;
            case '"':
                if (auto read = string(); !read) return std::unexpected(read.error());
                return JsonType::string;
            case 't':
                return literal("true", JsonType::boolean);
            case 'f':
                return literal("false", JsonType::boolean);
            case 'n':
                return literal("null", JsonType::null);
            default:
                if (peek() == '-' || is_digit(peek())) {
                    if (auto read = number(); !read) return std::unexpected(read.error());
                    return JsonType::number;
                }
                return error("expected a value");
        }
    }

    Result<JsonType> literal(std::string_view word, JsonType type) {
        if (text_.substr(pos_, word.size()) != word) return error("unknown literal");
        pos_ += word.size();
        return type;
    }

    // Members are collected only for the top-level object (`members` not null).
    Result<void> object(int depth, std::vector<JsonMember>* members) {
        if (depth >= kMaxJsonDepth) return error("nested too deeply");
        ++pos_;  // '{'
        skip_whitespace();
        if (peek() == '}') {
            ++pos_;
            return {};
        }
        while (true) {
            skip_whitespace();
            if (peek() != '"') return error("expected a member name");
            const std::size_t name_start = pos_;
            if (auto read = string(); !read) return read;
            const std::string_view raw_name = text_.substr(name_start, pos_ - name_start);
            skip_whitespace();
            if (peek() != ':') return error("expected ':'");
            ++pos_;
            skip_whitespace();
            const std::size_t value_start = pos_;
            auto type = value(depth + 1);
            if (!type) return std::unexpected(type.error());
            if (members) {
                members->push_back(
                    {decode_json_string(raw_name), *type, text_.substr(value_start, pos_ - value_start)});
            }
            skip_whitespace();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                return {};
            }
            return error("expected ',' or '}'");
        }
    }

    Result<void> array(int depth) {
        if (depth >= kMaxJsonDepth) return error("nested too deeply");
        ++pos_;  // '['
        skip_whitespace();
        if (peek() == ']') {
            ++pos_;
            return {};
        }
        while (true) {
            if (auto type = value(depth + 1); !type) return std::unexpected(type.error());
            skip_whitespace();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ']') {
                ++pos_;
                return {};
            }
            return error("expected ',' or ']'");
        }
    }

    Result<void> string() {
        ++pos_;  // opening quote
        while (true) {
            if (at_end()) return error("unterminated string");
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return {};
            }
            if (static_cast<unsigned char>(c) < 0x20) return error("control character in a string");
            if (c != '\\') {
                ++pos_;
                continue;
            }
            ++pos_;
            if (at_end()) return error("unterminated escape");
            const char escape = text_[pos_];
            if (escape == 'u') {
                for (std::size_t i = 1; i <= 4; ++i) {
                    if (pos_ + i >= text_.size() || hex_value(text_[pos_ + i]) < 0) return error("bad \\u escape");
                }
                pos_ += 5;
                continue;
            }
            if (std::string_view("\"\\/bfnrt").find(escape) == std::string_view::npos) return error("bad escape");
            ++pos_;
        }
    }

    Result<void> number() {
        if (peek() == '-') ++pos_;
        if (peek() == '0') {
            ++pos_;
        } else if (is_digit(peek())) {
            while (is_digit(peek())) ++pos_;
        } else {
            return error("bad number");
        }
        if (peek() == '.') {
            ++pos_;
            if (!is_digit(peek())) return error("bad number");
            while (is_digit(peek())) ++pos_;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') ++pos_;
            if (!is_digit(peek())) return error("bad number");
            while (is_digit(peek())) ++pos_;
        }
        return {};
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Four hex digits at `at`, already checked by the reader.
char32_t hex4(std::string_view s, std::size_t at) {
    char32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 4) | static_cast<char32_t>(hex_value(s[at + i]));
    return v;
}

}  // namespace

Result<std::vector<JsonMember>> read_json_object(std::string_view text) {
    if (!url_detail::is_valid_utf8(text)) return fail("malformed JSON: the text is not UTF-8");
    return Reader(text).top_level_object();
}

std::string decode_json_string(std::string_view raw) {
    std::string out;
    if (raw.size() < 2) return out;
    const std::string_view s = raw.substr(1, raw.size() - 2);
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        const char escape = s[++i];
        switch (escape) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                char32_t cp = hex4(s, i + 1);
                i += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u') {
                    const char32_t low = hex4(s, i + 3);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        i += 6;
                    }
                }
                if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                url_detail::append_utf8(out, cp);
                break;
            }
            default: out += escape; break;  // '"', '\\', '/'
        }
    }
    return out;
}

}  // namespace platform::ipc
