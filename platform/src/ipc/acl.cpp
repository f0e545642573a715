/*
 * Decides which grants let a caller run a command. A denial entry for the command that applies to
 * the caller blocks it outright; otherwise every allowed grant that applies is kept. A grant
 * applies when the caller's window or web view label matches one of its glob patterns and the
 * origin fits: local grants only local callers, other grants only non-local callers whose URL
 * matches a remote pattern.
 */
#include "ipc/acl.hpp"

#include <algorithm>

#include "platform/builtin_origin.hpp"
#include "platform/url.hpp"

namespace platform::ipc {
namespace {

bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return glob_match(pattern, text); });
}

bool applies(const Grant& grant, const Caller& caller) {
    // Either label is enough; an empty pattern list matches nothing.
    const bool target = any_match(grant.windows, caller.window_label) || any_match(grant.webviews, caller.webview_label);
    if (!target) return false;
    if (grant.origin == GrantOrigin::local) return caller.local;
    return !caller.local && any_match(grant.remote_urls, caller.url);
}

bool any_applies(const std::vector<Grant>& list, const Caller& caller) {
    return std::any_of(list.begin(), list.end(), [&](const Grant& grant) { return applies(grant, caller); });
}

}  // namespace

Caller make_caller(std::string window_label, std::string webview_label, std::string_view current_url,
                   std::string_view builtin_scheme) {
    auto url = Url::parse(current_url);
    const bool local = url && is_builtin_origin(*url, builtin_scheme);
    return Caller{std::move(window_label), std::move(webview_label), local, std::string(current_url)};
}

bool glob_match(std::string_view pattern, std::string_view text) noexcept {
    // Greedy matching with one remembered star: linear in practice and never worse than
    // pattern length times text length, whatever the page's URL looks like.
    std::size_t p = 0, t = 0;
    // `star` is the last '*' seen and `resume` the text position it began at. On a mismatch the
    // star takes one more character and matching restarts after it: "a*c" against "abbc" retries
    // at t=2, then t=3, where 'c' matches.
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Once the text is used up only trailing stars may remain, so "a*" matches "a" but "a*b" does
    // not.
    return p == pattern.size();
}

std::vector<const Grant*> matching_grants(const GrantSet& grants, std::string_view command, const Caller& caller) {
    std::vector<const Grant*> kept;
    // A matching denial wins over any allow and yields no grants.
    if (auto denied = grants.denied_commands.find(command);
        denied != grants.denied_commands.end() && any_applies(denied->second, caller)) {
        return kept;
    }
    auto allowed = grants.allowed_commands.find(command);
    if (allowed == grants.allowed_commands.end()) return kept;
    for (const auto& grant : allowed->second) {
        if (applies(grant, caller)) kept.push_back(&grant);
    }
    return kept;
}

}  // namespace platform::ipc
