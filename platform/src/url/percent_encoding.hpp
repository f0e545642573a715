#pragma once
// Percent-encoding and -decoding over UTF-8 bytes. Encoding a code point means encoding each
// byte of its UTF-8 form, and every encode set contains all bytes >= 0x80, so per-byte
// encoding is exact.

#include <string>
#include <string_view>

namespace platform::url_detail {

// The encode sets the URL parser uses. Each one contains the ones listed before it on its
// line: C0Control < Fragment; C0Control < Query < SpecialQuery; Query < Path < Userinfo.
enum class EncodeSet : unsigned char {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
};

bool in_encode_set(char byte, EncodeSet set) noexcept;

// Appends `byte`, percent-encoded when it is in `set`.
void append_encoded(std::string& out, char byte, EncodeSet set);
void append_encoded(std::string& out, std::string_view bytes, EncodeSet set);

// Replaces each "%XX" (XX hex) with its byte; other '%' signs are kept as they are.
std::string percent_decode(std::string_view input);

}  // namespace platform::url_detail
