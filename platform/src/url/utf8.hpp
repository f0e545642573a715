#pragma once
// UTF-8 checks for URL input. Callers hand us UTF-8 that stands for a string of Unicode scalar
// values (what the web's URL API accepts), so ill-formed bytes, surrogates and overlong forms
// are rejected up front rather than guessed at.

#include <string>
#include <string_view>

namespace platform::url_detail {

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlongs, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

// Re-encodes `bytes`, replacing each maximal ill-formed subsequence with U+FFFD, the way the
// Encoding Standard's "UTF-8 decode without BOM" does. Hosts need this after percent-decoding,
// since "%FF" can produce bytes that are not UTF-8.
std::string utf8_with_replacement(std::string_view bytes);

// Appends the UTF-8 form of one Unicode scalar value. The platform's one encoder: the JSON
// reader of the command channel uses it too.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace platform::url_detail
