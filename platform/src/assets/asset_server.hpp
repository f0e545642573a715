#pragma once
// Answering a request on the built-in origin from the asset table.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/context.hpp"
#include "platform/url.hpp"

namespace platform::assets {

struct AssetResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
    std::string body;

    // The value of the first header named `name` (ASCII case-insensitive), or "".
    std::string_view header(std::string_view name) const;
};

// The origin a web view's answers name in "Access-Control-Allow-Origin": scheme, "://", host
// and ":port" when the URL has one, taken from the URL the web view was created with.
// "null" for a URL without a host.
std::string start_origin(const Url& start_url);

// The request's path on the built-in origin, percent-decoded: query and fragment cut off, one
// trailing "/" removed, bytes that are not UTF-8 replaced with U+FFFD. "" for the root and for
// a URL that is not under the root of the built-in origin.
std::string request_path(std::string_view scheme, std::string_view request_url);

// Answers a request on the built-in origin of `scheme` from a web view whose start origin is
// `allow_origin`. Every path of a table
// that holds "index.html" ends at an asset; damaged data answers 500 with a plain-text body.
AssetResponse answer_request(const AssetTable& table, const SecuritySettings& security, std::string_view scheme,
                             std::string_view allow_origin, std::string_view request_url);

}  // namespace platform::assets
