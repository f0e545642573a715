#include "platform/builtin_origin.hpp"

namespace platform {

bool is_builtin_origin(const Url& url) noexcept {
    if (!url.has_host() || url.port_number()) return false;
    if (url.scheme() == kBuiltinScheme) return url.serialized_host() == "localhost";
    if (url.scheme() == "http" || url.scheme() == "https") return url.serialized_host() == kBuiltinHost;
    return false;
}

}  // namespace platform
