// Hostile and edge-case inputs that the conformance data does not stress, plus the parts of
// the API the data files cannot reach (hot-path views, size limits, invalid UTF-8).

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "idna_support.hpp"
#include "platform/url.hpp"

namespace {

using platform::Url;

struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> href;  // nullopt: parsing must fail
};

// Keeps test listings readable instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class UrlEdgeCases : public ::testing::TestWithParam<Case> {};

TEST_P(UrlEdgeCases, ParsesAsExpected) {
    const Case& c = GetParam();
    const auto url = Url::parse(c.input);
    if (c.href && url_test::refused_for_want_of_idna(url)) GTEST_SKIP() << "no IDNA library here: refused";
    if (!c.href) {
        EXPECT_FALSE(url) << "parsed to " << url->href();
        return;
    }
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(url->href(), *c.href);
    // Every success must survive a round trip unchanged.
    const auto again = Url::parse(url->href());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, *url);
}

const Case kCases[] = {
    // Whitespace: surrounding C0/space trimmed, tabs and newlines dropped anywhere.
    {"trim_and_strip", " \t\x01http://ex\nam\rple.com/a\tb \n", "http://example.com/ab"},
    // Backslashes count as slashes only for special schemes.
    {"backslashes_special", "http:\\\\example.com\\a\\b", "http://example.com/a/b"},
    {"backslash_non_special", "sc:\\\\x\\y", "sc:\\\\x\\y"},
    // "@" tricks: only the last '@' before the host ends the userinfo.
    {"at_in_userinfo", "http://user@evil.com@good.com/", "http://user%40evil.com@good.com/"},
    {"backslash_before_at", "http://good.com\\@evil.com/", "http://good.com/@evil.com/"},
    {"at_after_fragment", "https://evil.com#@good.com", "https://evil.com/#@good.com"},
    {"at_without_host", "http://user@/", std::nullopt},
    {"colon_password", "http://a:b:c@h/", "http://a:b%3Ac@h/"},
    // Full-width and ideographic dots separate labels like '.'.
    {"fullwidth_dot", "http://example\xEF\xBC\x8E" "com/", "http://example.com/"},
    {"ideographic_dot", "http://example\xE3\x80\x82" "com/", "http://example.com/"},
    {"fullwidth_letters", "http://\xEF\xBD\x85\xEF\xBD\x98.com/", "http://ex.com/"},
    // Percent-encoded hosts are decoded before validation.
    {"percent_host", "http://%65xample.%43OM/", "http://example.com/"},
    {"percent_ipv4", "http://%31%32%37.0.0.1/", "http://127.0.0.1/"},
    {"percent_nul_host", "http://a%00b/", std::nullopt},
    {"percent_percent_host", "http://exa%25mple/", std::nullopt},
    {"percent_invalid_utf8_host", "http://%FF.com/", std::nullopt},
    {"percent_invalid_utf8_path", "http://h/%FF%zz", "http://h/%FF%zz"},
    {"percent_opaque_host_kept", "sc://%41b/", "sc://%41b/"},
    // IPv4 in the legacy forms.
    {"ipv4_hex", "http://0x7f.1/", "http://127.0.0.1/"},
    {"ipv4_octal", "http://0177.0.0.01/", "http://127.0.0.1/"},
    {"ipv4_single_number", "http://2130706433/", "http://127.0.0.1/"},
    {"ipv4_two_parts", "http://127.65535/", "http://127.0.255.255/"},
    {"ipv4_trailing_dot", "http://1.2.3.4./", "http://1.2.3.4/"},
    {"ipv4_part_too_big", "http://1.2.3.256/", std::nullopt},
    {"ipv4_too_many_parts", "http://1.2.3.4.5/", std::nullopt},
    {"ipv4_overflow", "http://0x100000000/", std::nullopt},
    {"ipv4_long_hex_run", "http://0x" + std::string(5000, 'f') + "/", std::nullopt},
    {"ipv4_bad_octal", "http://foo.09/", std::nullopt},
    {"numeric_not_last_label", "http://09.example/", "http://09.example/"},
    {"ipv4_bare_0x", "http://0x/", "http://0.0.0.0/"},
    // IPv6 parsing and the compressed serialization.
    {"ipv6_loopback", "http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
    {"ipv6_first_longest_run", "http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
    {"ipv6_single_zero_not_compressed", "http://[1:0:2:3:4:5:6:7]/", "http://[1:0:2:3:4:5:6:7]/"},
    {"ipv6_embedded_ipv4", "http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
    {"ipv6_two_compressions", "http://[1::2::3]/", std::nullopt},
    {"ipv6_nine_pieces", "http://[1:2:3:4:5:6:7:8:9]/", std::nullopt},
    {"ipv6_bad_ipv4", "http://[::1.2.3.4x]/", std::nullopt},
    {"ipv6_unterminated", "http://[::1/", std::nullopt},
    {"ipv6_with_port", "http://[::1]:8080/", "http://[::1]:8080/"},
    // Trailing dots and empty labels are kept in domains.
    {"trailing_dot", "http://example.com./", "http://example.com./"},
    {"empty_labels", "http://a..b/", "http://a..b/"},
    // Ports.
    {"default_port_dropped", "https://h:0443/", "https://h/"},
    {"port_leading_zeros", "http://h:" + std::string(40, '0') + "81/", "http://h:81/"},
    {"port_too_big", "http://h:65536/", std::nullopt},
    {"port_not_digits", "http://h:8a/", std::nullopt},
    // Paths: dot segments, drive letters, and the "/." guard for host-less paths.
    {"dot_segments", "http://h/a/./b/../../c/%2e%2E/d", "http://h/d"},
    {"file_drive_pipe", "file:///C|/x", "file:///C:/x"},
    {"file_drive_not_popped", "file:///C:/../../x", "file:///C:/x"},
    {"file_localhost", "file://LOCALHOST/p", "file:///p"},
    {"file_drive_as_host", "file://C:/x", "file:///C:/x"},
    {"pathless_double_slash", "web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"},
    {"pathless_double_slash_from_dots", "web+demo:/a/..//x", "web+demo:/.//x"},
    // Opaque paths keep spaces, except one right before a query or fragment.
    {"opaque_space", "sc:a b", "sc:a b"},
    {"opaque_space_before_query", "sc:a  ?q", "sc:a %20?q"},
    {"opaque_space_before_fragment", "sc:a #f", "sc:a%20#f"},
    // Controls and non-ASCII are percent-encoded in each component's own way.
    {"nul_in_path", std::string("http://h/a\0b", 12), "http://h/a%00b"},
    {"non_ascii_everywhere", "http://h/\xC3\xA9?\xC3\xA9#\xC3\xA9",
     "http://h/%C3%A9?%C3%A9#%C3%A9"},
    {"special_query_quote", "http://h/?'", "http://h/?%27"},
    {"non_special_query_quote", "sc://h/?'", "sc://h/?'"},
    // IDNA: mapping, Punycode, and rejection of what UTS #46 disallows.
    {"idna_punycode", "http://B\xC3\xBC" "cher.de/", "http://xn--bcher-kva.de/"},
    {"idna_joiner_rejected", "http://a\xE2\x80\x8C" "b/", std::nullopt},
    {"idna_ascii_xn_kept", "http://XN--A.com/", "http://xn--a.com/"},
    {"idna_only_ignored", "http://\xC2\xAD/", std::nullopt},
    {"forbidden_host_code_point", "http://a<b/", std::nullopt},
    // Scheme edge cases.
    {"no_scheme_no_base", "//example.com", std::nullopt},
    {"empty_input", "", std::nullopt},
    {"scheme_only_special", "http:", std::nullopt},
    {"scheme_case_folded", "HtTpS://H/", "https://h/"},
};

std::string case_name(const ::testing::TestParamInfo<Case>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Table, UrlEdgeCases, ::testing::ValuesIn(kCases), case_name);

// The API takes UTF-8 standing for a USVString. Bytes that are not well-formed UTF-8 (stray
// continuation bytes, truncated sequences, overlongs, encoded surrogates) have no code point
// to encode, so they are rejected instead of being guessed at or passed through.
TEST(UrlInput, RejectsInvalidUtf8Anywhere) {
    const char* const bad[] = {"\xFF",         "\xC3",             "\xC0\xAF",
                               "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"};
    for (const char* bytes : bad) {
        for (const char* prefix : {"http://h/", "http://h/?", "http://h/#", "sc:", "http://"}) {
            EXPECT_FALSE(Url::parse(std::string(prefix) + bytes)) << prefix;
        }
    }
    // Well-formed four-byte sequences are fine.
    EXPECT_EQ(Url::parse("http://h/\xF0\x9F\x92\xA9")->pathname(), "/%F0%9F%92%A9");
}

TEST(UrlInput, HugeInputsFailOrParseWithoutCrashing) {
    // Past the size limit: a clean error, not an attempt to parse.
    EXPECT_FALSE(Url::parse("http://h/" + std::string(10 * 1024 * 1024, 'a')));

    // Just under it, the result is exact even though encoding triples the size.
    const std::size_t n = 2 * 1024 * 1024 - 64;
    const auto spaces = Url::parse("http://h/" + std::string(n, ' ') + "x");
    ASSERT_TRUE(spaces);
    EXPECT_EQ(spaces->pathname().size(), 1 + 3 * n + 1);

    // Deep dot-segment paths and many '@' signs stay linear.
    std::string dots = "http://h";
    while (dots.size() < n) dots += "/a/..";
    EXPECT_EQ(Url::parse(dots)->href(), "http://h/");
    EXPECT_EQ(Url::parse("http://" + std::string(n, '@') + "h/")->username().size(),
              3 * (n - 1));

    // A huge international host is refused rather than handed to IDNA.
    std::string idn_host;
    while (idn_host.size() < n) idn_host += "\xC3\xA9.";
    EXPECT_FALSE(Url::parse("http://" + idn_host + "/"));
}

TEST(UrlApi, RelativeResolutionAgainstBase) {
    const auto base = Url::parse("https://user:pw@example.com:8443/a/b/c?q#f");
    ASSERT_TRUE(base);
    const std::pair<const char*, const char*> cases[] = {
        {"d", "https://user:pw@example.com:8443/a/b/d"},
        {"../d?x", "https://user:pw@example.com:8443/a/d?x"},
        {"?y", "https://user:pw@example.com:8443/a/b/c?y"},
        {"#g", "https://user:pw@example.com:8443/a/b/c?q#g"},
        {"//other/", "https://other/"},
        {"\\\\other\\x", "https://other/x"},
        {"", "https://user:pw@example.com:8443/a/b/c?q"},
        {"http:x", "http://x/"},
    };
    for (const auto& [input, href] : cases) {
        const auto url = Url::parse(input, &*base);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->href(), href) << input;
    }
    // A base with an opaque path only accepts fragment-only references.
    const auto opaque = Url::parse("mailto:x@y");
    EXPECT_FALSE(Url::parse("z", &*opaque));
    EXPECT_EQ(Url::parse("#h", &*opaque)->href(), "mailto:x@y#h");
}

TEST(UrlApi, GettersAndHotPathViews) {
    const auto url = Url::parse("HTTPS://Us%65r:p@[::1]:8080/p?#");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_TRUE(url->is_special());
    EXPECT_TRUE(url->has_host());
    EXPECT_EQ(url->serialized_host(), "[::1]");
    EXPECT_EQ(url->port_number(), 8080);
    EXPECT_EQ(url->protocol(), "https:");
    EXPECT_EQ(url->username(), "Us%65r");
    EXPECT_EQ(url->password(), "p");
    EXPECT_EQ(url->host(), "[::1]:8080");
    EXPECT_EQ(url->hostname(), "[::1]");
    EXPECT_EQ(url->port(), "8080");
    EXPECT_EQ(url->search(), "");  // empty query and fragment read back as ""
    EXPECT_EQ(url->hash(), "");
    EXPECT_EQ(url->href(), "https://Us%65r:p@[::1]:8080/p?#");
    EXPECT_EQ(url->origin(), "https://[::1]:8080");

    const auto opaque = Url::parse("mailto:someone@example.com");
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->has_host());
    EXPECT_EQ(opaque->serialized_host(), "");
    EXPECT_FALSE(opaque->is_special());
    EXPECT_EQ(opaque->origin(), "null");
}

TEST(UrlApi, Origins) {
    const std::pair<const char*, const char*> cases[] = {
        {"blob:https://example.com:443/uuid", "https://example.com"},
        {"blob:ftp://example.com/", "null"},
        {"blob:not a url", "null"},
        {"file:///etc/hosts", "null"},
        {"ws://h:81/", "ws://h:81"},
        {"ftp://h:21/", "ftp://h"},
        {"sc://h/", "null"},
    };
    for (const auto& [input, origin] : cases) {
        const auto url = Url::parse(input);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->origin(), origin) << input;
    }
}

}  // namespace
