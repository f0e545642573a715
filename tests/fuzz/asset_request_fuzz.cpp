// libFuzzer target for answering requests on the built-in origin.
//
// First byte even: the rest is a request URL (half the time behind "orvane://localhost/"), answered
// from a table holding the real offline page. Property: every request gets the page with status
// 200 and exactly the two listed headers, and the decoded path is valid UTF-8.
// First byte odd: the rest is the compressed data of the table's only asset. Property: the
// answer is the page-sized body with 200, or 500 in plain text; never a crash or a short body.

#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_server.hpp"
#include "url/utf8.hpp"

namespace {

constexpr std::string_view kScheme = "orvane";  // the application's built-in scheme


struct Page {
    std::string html;
    std::vector<std::uint8_t> brotli;
};

const Page& page() {
    static const Page instance = [] {
        Page p;
        std::ifstream in(ASSET_DIR "/index.html", std::ios::binary);
        p.html.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        p.brotli.resize(BrotliEncoderMaxCompressedSize(p.html.size()) + 16);
        std::size_t size = p.brotli.size();
        if (p.html.empty() || !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                                     p.html.size(), reinterpret_cast<const std::uint8_t*>(p.html.data()),
                                                     &size, p.brotli.data())) {
            std::fprintf(stderr, "cannot prepare the offline page\n");
            std::abort();
        }
        p.brotli.resize(size);
        return p;
    }();
    return instance;
}

[[noreturn]] void report(const char* what, std::string_view input) {
    std::fprintf(stderr, "%s\n  input: %.*s\n", what, static_cast<int>(input.size()), input.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const platform::SecuritySettings security;

    if (data[0] % 2 == 0) {
        const platform::Asset rows[] = {{"/index.html", page().brotli, page().html.size()}};
        const platform::AssetTable table{rows, {}, {}};
        const std::string url = data[0] % 4 == 0 ? "orvane://localhost/" + std::string(input) : std::string(input);
        const auto response = platform::assets::answer_request(table, security, kScheme, "https://app.orvane.app", url);
        if (response.status != 200) report("status is not 200", url);
        if (response.body != page().html) report("body is not the offline page", url);
        if (response.headers.size() != 2 || response.header("Access-Control-Allow-Origin") != "https://app.orvane.app" ||
            response.header("Content-Type") != "text/html") {
            report("headers are not the listed two", url);
        }
        if (!platform::url_detail::is_valid_utf8(platform::assets::request_path(kScheme, url))) report("path is not UTF-8", url);
        return 0;
    }

    const std::vector<std::uint8_t> stored(input.begin(), input.end());
    const platform::Asset rows[] = {{"/index.html", stored, page().html.size()}};
    const auto response = platform::assets::answer_request(platform::AssetTable{rows, {}, {}}, security, kScheme, "null",
                                                           "orvane://localhost/");
    if (response.status == 200) {
        if (response.body.size() != page().html.size()) report("a 200 with the wrong length", input);
    } else if (response.status != 500 || response.header("Content-Type") != "text/plain" ||
               response.header("Access-Control-Allow-Origin") != "null") {
        report("damage is not a plain-text 500 with the origin header", input);
    }
    return 0;
}
