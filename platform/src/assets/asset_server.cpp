#include "assets/asset_server.hpp"

#include <array>

#include "assets/asset_table.hpp"
#include "platform/builtin_origin.hpp"
#include "url/percent_encoding.hpp"
#include "url/utf8.hpp"

namespace platform::assets {
namespace {

constexpr std::string_view kAllowOrigin = "Access-Control-Allow-Origin";
constexpr std::string_view kContentType = "Content-Type";
constexpr std::string_view kPolicy = "Content-Security-Policy";

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The body's type follows the asset that was found, not the path that was asked for: a
// request for "/app.css" that falls back to the offline page gets HTML and says so.
std::string_view content_type(std::string_view key) {
    struct Type {
        std::string_view extension;
        std::string_view mime;
    };
    static constexpr std::array<Type, 10> kTypes{{
        {".html", "text/html"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain"},
        {".wasm", "application/wasm"},
    }};
    for (const auto& type : kTypes) {
        if (key.ends_with(type.extension)) return type.mime;
    }
    return "application/octet-stream";
}

AssetResponse plain_text(int status, std::string_view allow_origin, std::string message) {
    AssetResponse response;
    response.status = status;
    response.headers.emplace_back(kAllowOrigin, allow_origin);
    response.headers.emplace_back(kContentType, "text/plain");
    response.body = std::move(message);
    return response;
}

}  // namespace

std::string_view AssetResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equals_ignoring_case(key, name)) return value;
    }
    return {};
}

std::string start_origin(const Url& start_url) {
    if (!start_url.has_host() || start_url.serialized_host().empty()) return "null";
    std::string origin(start_url.scheme());
    origin.append("://").append(start_url.serialized_host());
    if (auto port = start_url.port_number()) origin.append(":").append(std::to_string(*port));
    return origin;
}

std::string request_path(std::string_view scheme, std::string_view request_url) {
    request_url = request_url.substr(0, request_url.find_first_of("?#"));
    std::string_view path;
    // The ways a built-in URL reaches us, each followed by the path ("/..." or nothing).
    const std::string host = builtin_host(scheme);
    const std::array<std::string, 3> forms = {std::string(scheme) + "://localhost", "http://" + host,
                                              "https://" + host};
    for (std::string_view form : forms) {
        if (request_url.starts_with(form) && request_url.substr(form.size()).starts_with('/')) {
            path = request_url.substr(form.size());
            break;
        }
    }
    if (path.ends_with('/')) path.remove_suffix(1);
    return url_detail::utf8_with_replacement(url_detail::percent_decode(path));
}

AssetResponse answer_request(const AssetTable& table, const SecuritySettings& security, std::string_view scheme,
                             std::string_view allow_origin, std::string_view request_url) {
    const std::string path = scheme.empty() ? std::string() : request_path(scheme, request_url);
    const std::string key = path.empty() ? std::string("index.html") : path.substr(1);

    // The first of these that the table holds is served; ending at "index.html" means that a
    // table with a start page answers every path with a page rather than "not found".
    const std::array<std::string, 4> candidates = {key, key + ".html", key + "/index.html", "index.html"};
    const Asset* asset = nullptr;
    for (const auto& candidate : candidates) {
        if ((asset = find_asset(table, candidate))) break;
    }
    if (!asset) return plain_text(404, allow_origin, "no built-in asset for " + path);

    auto bytes = decompress(*asset);
    if (!bytes) return plain_text(500, allow_origin, bytes.error().message);

    AssetResponse response;
    response.headers.emplace_back(kAllowOrigin, allow_origin);
    response.headers.emplace_back(kContentType, content_type(asset->key));
    // Pages are text; with a policy configured the policy travels with them. Without one the
    // bytes pass unchanged and no policy header is sent.
    if (asset->key.ends_with(".html") && security.content_security_policy) {
        response.headers.emplace_back(kPolicy, *security.content_security_policy);
    }
    for (const auto& [name, value] : security.asset_headers) response.headers.emplace_back(name, value);
    response.body = std::move(*bytes);
    return response;
}

}  // namespace platform::assets
