#pragma once
// The special schemes, which get hierarchical parsing, backslash-as-slash and default ports.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::url_detail {

constexpr bool is_special_scheme(std::string_view scheme) noexcept {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// The port a special scheme implies; "file" and non-special schemes have none.
constexpr std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

}  // namespace platform::url_detail
