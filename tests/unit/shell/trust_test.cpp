/*
 * Tests is_trusted_url and host_matches_any. Every URL in the first test goes through
 * platform::Url::parse first, which settles case, ports, user info, backslashes, percent-encoded
 * and full-width dots and IDN labels before the trust check runs. The table therefore pins down
 * what the parser and the check give together. A URL is trusted when it uses https on a listed
 * host or on a sub-domain made of whole labels, or when it is one of the built-in origin's forms.
 * The second test checks host matching on its own, without any parsing.
 */
#include <gtest/gtest.h>

#include "../url/idna_support.hpp"
#include "orvane/trust.hpp"

namespace {

TEST(TrustedHosts, DecidesEveryFormOfHostileOrFriendlyUrl) {
    struct Case {
        const char* url;
        bool trusted;
    } cases[] = {
        // Own and sign-in domains, exactly and deeper.
        {"https://orvane.app/", true},
        {"https://app.orvane.app/", true},
        {"https://a.b.app.orvane.app/x?y#z", true},
        {"https://dovrent.tech/", true},
        {"https://login.microsoftonline.com/common/oauth2", true},
        {"https://x.authkit.app/", true},
        {"https://msftauth.net/", true},
        {"https://login.live.com/", true},
        // Glued labels, trailing dots, lookalikes.
        {"https://evilorvane.app/", false},
        {"https://orvane.app.evil.com/", false},
        {"https://orvane.app./", false},
        {"https://microsoft.com/", false},
        {"https://live.com/", false},
        {"https://evillogin.live.com/", false},
        // Scheme: only https.
        {"http://app.orvane.app/", false},
        {"http://login.live.com/", false},
        {"wss://app.orvane.app/", false},
        {"ftp://orvane.app/", false},
        // Case, ports and user info are settled by the parser.
        {"HTTPS://APP.ORVANE.APP/", true},
        {"https://app.orvane.app:8443/", true},
        {"https://user:pw@app.orvane.app/", true},
        {"https://app.orvane.app@evil.com/", false},
        {"https://evil.com\\@app.orvane.app/", false},
        {"https://evil.com#@app.orvane.app/", false},
        {"https://evil.com?@app.orvane.app/", false},
        {"https:\\\\app.orvane.app\\x", true},
        // Percent-encoded and full-width dots, IDN.
        {"https://app%2Eorvane%2Eapp/", true},
        {"https://app\xEF\xBC\x8Eorvane\xEF\xBC\x8E" "app/", true},
        {"https://\xC3\xA4pp.orvane.app/", true},
        {"https://orv\xC3\xA4ne.app/", false},
        // Addresses and hostless URLs.
        {"https://127.0.0.1/", false},
        {"https://0x7f.1/", false},
        {"https://[::1]/", false},
        {"about:blank", false},
        {"data:text/html,hi", false},
        {"blob:https://app.orvane.app/uuid", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@orvane.app", false},
        // The built-in origin in both forms; a sub-domain of the built-in host is an ordinary host.
        {"orvane://localhost/index.html", true},
        {"orvane://anything/at/all", true},
        {"http://orvane.localhost/", true},
        {"https://orvane.localhost/x", true},
        {"http://x.orvane.localhost/", false},
    };
    for (const auto& c : cases) {
        auto url = platform::Url::parse(c.url);
        // Skipping lets the same table run whether or not the URL parser has IDNA support.
        if (url_test::refused_for_want_of_idna(url)) continue;  // refused outright: never trusted
        // Every other input must parse, and the message names the input that did not.
        ASSERT_TRUE(url) << c.url;
        // The parsed href is printed so a failure shows what the parser made of the input, for
        // example what a percent-encoded dot became.
        EXPECT_EQ(orvane::is_trusted_url(*url), c.trusted) << c.url << " parsed as " << url->href();
    }
}

TEST(TrustedHosts, MatchesEntriesAndWholeLabelsOnly) {
    // A list with one entry, matched directly against hosts with no parser in between.
    std::string_view list[] = {"orvane.app"};
    EXPECT_TRUE(orvane::host_matches_any("orvane.app", list));
    // "a.orvane.app" matches as a sub-domain because the entry is preceded by a dot, that is, by a
    // whole label.
    EXPECT_TRUE(orvane::host_matches_any("a.orvane.app", list));
    // An empty list matches nothing, not even a host that is only a dot and the entry.
    EXPECT_FALSE(orvane::host_matches_any(".orvane.app", {}));
    // A glued prefix ("xorvane.app") or a longer last label ("orvane.apps") does not match: only
    // whole labels count.
    EXPECT_FALSE(orvane::host_matches_any("xorvane.app", list));
    EXPECT_FALSE(orvane::host_matches_any("orvane.apps", list));
    EXPECT_FALSE(orvane::host_matches_any("ORVANE.APP", list)) << "no case folding: the parser lowers hosts";
    // An empty host never matches, even with a non-empty list.
    EXPECT_FALSE(orvane::host_matches_any("", list));
}

}  // namespace
