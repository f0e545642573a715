// The answers on the built-in origin, over the generated table (the offline page) and over
// small tables made here.

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/asset_server.hpp"
#include "orvane/generated_context.hpp"

namespace {

constexpr std::string_view kScheme = orvane::generated::kBuiltinScheme;


using platform::assets::AssetResponse;
using platform::assets::answer_request;
using platform::assets::request_path;
using platform::assets::start_origin;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string& offline_page() {
    static const std::string page = read_file(ASSET_DIR "/index.html");
    return page;
}

std::vector<std::uint8_t> compress(const std::string& text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

class AssetServerTest : public ::testing::Test {
protected:
    platform::AssetTable table = orvane::generated::make_asset_table();
    platform::SecuritySettings security;  // as configured: no policy, no extra headers
};

TEST_F(AssetServerTest, EveryPathEndsAtTheOfflinePageWithStatus200) {
    const char* urls[] = {
        "orvane://localhost",                       // the origin alone: not under its root
        "orvane://localhost/",                      // the root
        "orvane://localhost/index.html",
        "orvane://localhost/index",                 // found as "index" + ".html"
        "orvane://localhost/index.html/",           // one trailing slash removed
        "orvane://localhost/settings/",             // unknown, with a trailing slash
        "orvane://localhost/a/b/c/d/unknown.png",   // several segments, no asset
        "orvane://localhost/?retry=1",              // query
        "orvane://localhost/index.html?x=1#top",    // query and fragment
        "orvane://localhost/#/route?x",             // fragment holding a "?"
        "orvane://localhost/my%20page",             // decoded to "my page", then not found
        "orvane://localhost/%FF%FE%C3",             // not UTF-8 once decoded: replaced, not refused
        "orvane://localhost/%2e%2e/%2e%2e/etc/passwd",  // dots are only a key, never a file path
        "orvane://localhost//",                     // empty segments
        "orvane://localhost/app.css",               // falls back: the body is HTML and says so
        "http://orvane.localhost/index.html",       // the plain form of the built-in origin
        "https://orvane.localhost/",                // the HTTPS form
        "https://app.orvane.app/index.html",        // not the built-in origin: the empty path
        "",
    };
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        const AssetResponse response = answer_request(table, security, kScheme, "https://app.orvane.app", url);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, offline_page());
        EXPECT_EQ(response.headers,
                  (Headers{{"Access-Control-Allow-Origin", "https://app.orvane.app"}, {"Content-Type", "text/html"}}))
            << "the origin header, the type, and no policy header";
    }
}

TEST_F(AssetServerTest, RequestPathCutsDecodesAndTrims) {
    struct Case {
        const char* url;
        std::string path;
    } cases[] = {
        {"orvane://localhost", ""},
        {"orvane://localhost/", ""},
        {"orvane://localhost?x=/y", ""},
        {"orvane://localhost/a/b/", "/a/b"},
        {"orvane://localhost/a//", "/a/"},            // only one trailing slash goes
        {"orvane://localhost/x?y/z", "/x"},
        {"orvane://localhost/x#y?z", "/x"},
        {"orvane://localhost/a%20b", "/a b"},
        {"orvane://localhost/%2F", "//"},             // trimmed before decoding, so this stays
        {"orvane://localhost/%FFa", "/\xEF\xBF\xBD" "a"},
        {"orvane://localhost/%E2%82%AC", "/\xE2\x82\xAC"},
        {"orvane://localhost/%zz%4", "/%zz%4"},       // not escapes: kept as they are
        {"orvane://localhostile/x", ""},              // another host
        {"orvane://localhost:80/x", ""},
        {"http://orvane.localhost/x/", "/x"},
        {"https://orvane.localhost/x", "/x"},
        {"https://example.com/x", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(request_path(kScheme, c.url), c.path) << c.url;
}

TEST_F(AssetServerTest, OriginHeaderComesFromTheWebViewsStartUrl) {
    struct Case {
        const char* start;
        const char* origin;
    } cases[] = {
        {"https://app.orvane.app/", "https://app.orvane.app"},    // the main window: the web app
        {"orvane://localhost/", "orvane://localhost"},            // a view started on the built-in origin
        {"http://127.0.0.1:8443/path?q", "http://127.0.0.1:8443"},
        {"https://app.orvane.app:443/", "https://app.orvane.app"}, // a default port is no port
        {"about:blank", "null"},
    };
    for (const auto& c : cases) {
        auto start = platform::Url::parse(c.start);
        ASSERT_TRUE(start) << c.start;
        const std::string origin = start_origin(*start);
        EXPECT_EQ(origin, c.origin);
        const auto response = answer_request(table, security, kScheme, origin, "orvane://localhost/");
        EXPECT_EQ(response.header("access-control-allow-origin"), c.origin);
    }
}

TEST_F(AssetServerTest, ConfiguredPolicyAndExtraHeadersFollowTheListedOnes) {
    security.content_security_policy = "default-src 'self'";
    security.asset_headers = {{"X-Extra", "1"}};
    const auto response = answer_request(table, security, kScheme, "orvane://localhost", "orvane://localhost/");
    EXPECT_EQ(response.headers, (Headers{{"Access-Control-Allow-Origin", "orvane://localhost"},
                                         {"Content-Type", "text/html"},
                                         {"Content-Security-Policy", "default-src 'self'"},
                                         {"X-Extra", "1"}}));
}

TEST_F(AssetServerTest, DamagedDataAnswers500WithPlainTextAndTheOriginHeader) {
    const std::string page = "<!doctype html><title>x</title>";
    const auto good = compress(page);
    const std::vector<std::uint8_t> garbage = {0xff, 0x00, 0x13, 0x37, 0xde, 0xad, 0xbe, 0xef};
    const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        std::size_t size;
    } cases[] = {
        {"garbage", garbage, page.size()},
        {"truncated", truncated, page.size()},
        {"longer than the table says", good, page.size() - 1},
        {"shorter than the table says", good, page.size() + 1},
        {"absurd size", good, std::size_t{1} << 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::Asset rows[] = {{"/index.html", c.data, c.size}};
        const platform::AssetTable damaged{rows, {}, {}};
        const auto response = answer_request(damaged, security, kScheme, "https://app.orvane.app", "orvane://localhost/");
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.headers,
                  (Headers{{"Access-Control-Allow-Origin", "https://app.orvane.app"}, {"Content-Type", "text/plain"}}));
        EXPECT_NE(response.body.find("asset /index.html is damaged"), std::string::npos) << response.body;
    }
    // The same table with intact data serves the page: the damage, not the table, made the 500.
    const platform::Asset rows[] = {{"/index.html", good, page.size()}};
    EXPECT_EQ(answer_request(platform::AssetTable{rows, {}, {}}, security, kScheme, "null", "orvane://localhost/").body, page);
}

TEST_F(AssetServerTest, FallbackChainPrefersTheClosestAsset) {
    const std::string a = "a", b = "b", c = "c", d = "d";
    const auto ca = compress(a), cb = compress(b), cc = compress(c), cd = compress(d);
    const platform::Asset rows[] = {
        {"/docs.html", cb, b.size()},
        {"/docs/index.html", cc, c.size()},
        {"/guide/index.html", cd, d.size()},
        {"/index.html", ca, a.size()},
    };
    const platform::AssetTable small{rows, {}, {}};
    struct Case {
        const char* url;
        const char* body;
        const char* type;
    } cases[] = {
        {"orvane://localhost/docs", "b", "text/html"},          // key + ".html" comes first
        {"orvane://localhost/docs.html", "b", "text/html"},
        {"orvane://localhost/docs/index.html", "c", "text/html"},
        {"orvane://localhost/guide/", "d", "text/html"},        // key + "/index.html"
        {"orvane://localhost/nothing", "a", "text/html"},       // "index.html" last
    };
    for (const auto& x : cases) {
        const auto response = answer_request(small, security, kScheme, "null", x.url);
        EXPECT_EQ(response.body, x.body) << x.url;
        EXPECT_EQ(response.header("Content-Type"), x.type) << x.url;
    }
    // Without a start page a path that matches nothing is "not found", in plain text.
    const platform::Asset only_docs[] = {{"/docs.html", cb, b.size()}};
    const auto missing = answer_request(platform::AssetTable{only_docs, {}, {}}, security, kScheme, "null", "orvane://localhost/x");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.header("Content-Type"), "text/plain");
}

}  // namespace
