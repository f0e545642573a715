#pragma once
// The built-in origin: a private origin that the web view answers from the application's asset
// table, never from the network. Inside the web view a built-in URL is
// "<scheme>://localhost/<path>"; engines that serve private schemes under an ordinary one show
// it as "http://<host>" or "https://<host>" instead, and both forms mean the same asset.

#include <string>
#include <string_view>

#include "platform/url.hpp"

namespace platform {

// "<scheme>.localhost": the host that stands for the built-in origin under http and https.
std::string builtin_host(std::string_view scheme);

// True when `url` lies on the built-in origin of `scheme` (the application context's
// builtin_scheme), in any of its forms.
bool is_builtin_origin(const Url& url, std::string_view scheme);

}  // namespace platform
