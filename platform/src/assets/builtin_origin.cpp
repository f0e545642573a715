#include "platform/builtin_origin.hpp"

namespace platform {

std::string builtin_host(std::string_view scheme) { return std::string(scheme) + ".localhost"; }

bool is_builtin_origin(const Url& url, std::string_view scheme) {
    if (!url.has_host() || url.port_number() || scheme.empty()) return false;
    if (url.scheme() == scheme) return url.serialized_host() == "localhost";
    if (url.scheme() == "http" || url.scheme() == "https") return url.serialized_host() == builtin_host(scheme);
    return false;
}

}  // namespace platform
