// libFuzzer target for the URL parser. Property: whatever parses must serialize to an href
// that parses back to the same URL, so that storing and reloading a URL never changes it.
// The first byte picks a base URL so relative resolution is fuzzed too.
//
// Known corner cases where that could fail are handled by the serializer rather than skipped:
// a host-less path starting with "//" is written with a "/." prefix, and a space ending an
// opaque path before a query or fragment is written as "%20". No case is skipped.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/url.hpp"

namespace {

using platform::Url;

const Url* base_for(std::uint8_t selector) {
    // Parsed once; read-only afterwards.
    static const Url bases[] = {
        *Url::parse("https://user:pw@example.com:8443/a/b/c?q#f"),
        *Url::parse("file:///C:/dir/file"),
        *Url::parse("file://host/share/x"),
        *Url::parse("sc://h/p/q"),
        *Url::parse("sc:/p/q"),
        *Url::parse("mailto:opaque@example.com?x"),
    };
    constexpr std::size_t count = sizeof(bases) / sizeof(bases[0]);
    if (selector % 2 == 0) return nullptr;  // half the inputs parse without a base
    return &bases[(selector / 2) % count];
}

[[noreturn]] void report(const char* what, std::string_view input, const std::string& first,
                         const std::string& second) {
    std::fprintf(stderr, "%s\n  input:  %.*s\n  first:  %s\n  second: %s\n", what,
                 static_cast<int>(input.size()), input.data(), first.c_str(), second.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Url* base = base_for(data[0]);
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto url = Url::parse(input, base);
    if (!url) return 0;

    // Every getter must work on every parsed URL.
    const std::string href = url->href();
    (void)url->protocol(), (void)url->username(), (void)url->password(), (void)url->host();
    (void)url->hostname(), (void)url->port(), (void)url->pathname(), (void)url->search();
    (void)url->hash(), (void)url->origin();

    const auto again = Url::parse(href);
    if (!again) report("href does not parse again", input, href, again.error().message);
    const std::string second = again->href();
    if (second != href) report("href changed on reparse", input, href, second);
    if (!(*again == *url)) report("components changed on reparse", input, href, second);
    return 0;
}
