#pragma once
// The permission check of a page call: which grants of the grant set let a caller run a
// command.

#include <string>
#include <string_view>
#include <vector>

#include "platform/context.hpp"

namespace platform::ipc {

// Who is calling, as the platform knows it; nothing here comes from the page's message.
struct Caller {
    std::string window_label;
    std::string webview_label;
    bool local = false;  // the web view's current URL lies on the built-in origin
    std::string url;     // the web view's current URL
};

// Builds the caller from the web view's own current URL; it is local when that URL lies on the
// built-in origin of `builtin_scheme`.
Caller make_caller(std::string window_label, std::string webview_label, std::string_view current_url,
                   std::string_view builtin_scheme);

// "*" matches any run of characters (also none); every other character matches itself.
bool glob_match(std::string_view pattern, std::string_view text) noexcept;

// The grants that let `caller` run `command`; empty when a denial matches or none applies.
std::vector<const Grant*> matching_grants(const GrantSet& grants, std::string_view command, const Caller& caller);

}  // namespace platform::ipc
