// The offline page as served: self-contained ASCII HTML with the texts, identifiers, colours and
// rules the shell promises. How it looks is checked in the engine (see docs/architecture.md).

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "assets/asset_server.hpp"
#include "orvane/generated_context.hpp"

namespace {

// The scheme under which the built application serves its packed assets.
constexpr std::string_view kScheme = orvane::generated::kBuiltinScheme;


// Asks the asset server for the root URL of the built-in scheme, using the generated table, and
// returns the body; a status other than 200 is recorded as a failure, but the body is still
// returned so the later checks show what was served.
std::string served_page() {
    const auto response = platform::assets::answer_request(orvane::generated::make_asset_table(), {}, kScheme, "null",
                                                           "orvane://localhost/");
    EXPECT_EQ(response.status, 200);
    return response.body;
}

// Whitespace-insensitive search: the page's formatting is free, its content is not.
std::string squeeze(const std::string& text) {
    // Only these four whitespace characters are dropped, which is why the required rules below
    // read "lightdark" for "light dark" and "000.5rem" for "0 0 0.5rem".
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out),
                 [](char c) { return c != ' ' && c != '\n' && c != '\t' && c != '\r'; });
    return out;
}

TEST(OfflinePageTest, IsAsciiAndLoadsNothingFromOutside) {
    const std::string page = served_page();
    // Every byte must be below 0x80; the cast to unsigned char keeps bytes above 0x7F from passing
    // as negative signed chars.
    EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    // Each marker would indicate an attribute, rule or call able to pull a resource from
    // elsewhere, so none may appear anywhere in the page.
    for (const char* reference : {"src=", "href=", "@import", "url(", "<link", "<img", "<iframe", "fetch(", "import("}) {
        EXPECT_EQ(page.find(reference), std::string::npos) << reference;
    }
    // One script, and it is the button's click action.
    EXPECT_EQ(page.find("<script"), page.rfind("<script"));
    // The lazy [\s\S]*? spans newlines, so the click listener and the history.back() call must
    // both sit, in that order, inside a script element; because find equals rfind above even when
    // no script exists, this match is also what requires the script to be there.
    const std::regex script(R"(<script>[\s\S]*?addEventListener\("click"[\s\S]*?history\.back\(\)[\s\S]*?</script>)");
    EXPECT_TRUE(std::regex_search(page, script));
}

TEST(OfflinePageTest, CarriesTheDocumentSettingsTextsAndIdentifiers) {
    const std::string page = served_page();
    const char* required[] = {
        "<!doctype html>",
        "<html lang=\"en\">",
        "<meta charset=\"utf-8\" />",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />",
        "<title>Orvane</title>",
        "<main data-testid=\"desktop-offline-screen\">",
        "<h1>Can't reach Orvane</h1>",
        "<p>The desktop app loads Orvane over the internet, so it needs a connection. Check yours and try "
        "again.</p>",
        "<button type=\"button\" data-testid=\"desktop-offline-retry\">Try again</button>",
        "querySelector('[data-testid=\"desktop-offline-retry\"]')",
    };
    // These fragments are searched in the unsqueezed page, so each must appear with its exact
    // spacing and quoting.
    for (const char* text : required) EXPECT_NE(page.find(text), std::string::npos) << text;
    // The order checks keep the heading inside main, the button after the paragraph, and the
    // button before main closes.
    EXPECT_LT(page.find("<main"), page.find("<h1>"));
    EXPECT_LT(page.find("</p>"), page.find("<button"));
    EXPECT_LT(page.find("</button>"), page.find("</main>"));
}

TEST(OfflinePageTest, DeclaresTheColoursAndEveryLayoutRule) {
    // The CSS is compared after squeeze, so indentation and line breaks are free, but every
    // declaration and its order within its rule must match.
    const std::string css = squeeze(served_page());
    const char* required[] = {
        ":root{color-scheme:lightdark;--bg:#f6f5f4;--fg:#1c1a19;--muted:#6b6560;--accent:#4a5a9e;}",
        "@media(prefers-color-scheme:dark){:root{--bg:#14100f;--fg:#f2efec;--muted:#9a918a;--accent:#8fa0e8;}}",
        "*,*::before,*::after{box-sizing:border-box;}",
        "body{margin:0;min-height:100vh;display:grid;place-items:center;padding:2rem;background:var(--bg);"
        "color:var(--fg);font:15px/1.6system-ui,-apple-system,\"SegoeUI\",sans-serif;}",
        "main{max-width:26rem;text-align:center;}",
        "h1{margin:000.5rem;font-size:1.25rem;letter-spacing:-0.01em;}",
        "p{margin:001.5rem;color:var(--muted);}",
        "button{font:inherit;font-weight:600;color:#fff;background:var(--accent);border:none;border-radius:8px;"
        "padding:0.6rem1.4rem;cursor:pointer;}",
        "button:hover{filter:brightness(1.08);}",
        "button:focus-visible{outline:2pxsolidvar(--fg);outline-offset:2px;}",
    };
    // Each rule is streamed on failure so that the missing one is named.
    for (const char* rule : required) EXPECT_NE(css.find(rule), std::string::npos) << rule;
}

}  // namespace
