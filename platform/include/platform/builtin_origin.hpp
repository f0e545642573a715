#pragma once
// The built-in origin: a private origin that the web view answers from the application's asset
// table, never from the network. Inside the web view a built-in URL is
// "<scheme>://localhost/<path>"; engines that serve private schemes under an ordinary one show
// it as "http://<host>" or "https://<host>" instead, and both forms mean the same asset.

#include <string_view>

#include "platform/url.hpp"

namespace platform {

inline constexpr std::string_view kBuiltinScheme = "orvane";
inline constexpr std::string_view kBuiltinHost = "orvane.localhost";

// True when `url` lies on the built-in origin, in any of its forms.
bool is_builtin_origin(const Url& url) noexcept;

}  // namespace platform
