#pragma once
// Host parsing: domains (through IDNA), IPv4 in all the legacy forms browsers accept,
// bracketed IPv6, and the opaque hosts of non-special schemes. Results are the serialized
// host that the Url stores.

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::url_detail {

// `input` is the raw host text from the URL (UTF-8, possibly percent-encoded).
// `is_opaque` is true for non-special schemes, whose hosts are kept nearly verbatim.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace platform::url_detail
