// IDNA on Windows goes through the system's icu.dll. Where there is none (Windows before 10
// 1903, Wine) an international host cannot be converted: such a URL does not parse, so it is
// never trusted, while ASCII hosts never need the library.

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/url.hpp"

namespace {

bool system_icu_present() {
    HMODULE icu = ::LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!icu) return false;
    ::FreeLibrary(icu);
    return true;
}

TEST(IdnaOnWindows, AsciiHostsParseWithoutTheSystemsIcu) {
    const struct {
        const char* input;
        const char* href;
    } cases[] = {
        {"https://Orvane.Example/path?q=1", "https://orvane.example/path?q=1"},
        {"https://login.example.com:8443/", "https://login.example.com:8443/"},
        {"https://xn--bcher-kva.example/", "https://xn--bcher-kva.example/"},
        {"http://127.0.0.1/", "http://127.0.0.1/"},
        {"https://[::1]/", "https://[::1]/"},
        {"mailto:someone@b\xC3\xBC" "cher.example", "mailto:someone@b%C3%BC" "cher.example"},
    };
    for (const auto& c : cases) {
        auto url = platform::Url::parse(c.input);
        ASSERT_TRUE(url) << c.input << ": " << url.error().message;
        EXPECT_EQ(url->href(), c.href);
    }
}

TEST(IdnaOnWindows, AnInternationalHostFailsToParseWithoutTheSystemsIcu) {
    if (system_icu_present()) {
        // The library is there: the host converts as everywhere else.
        auto url = platform::Url::parse("https://b\xC3\xBC" "cher.example/");
        ASSERT_TRUE(url) << url.error().message;
        EXPECT_EQ(url->href(), "https://xn--bcher-kva.example/");
        GTEST_SKIP() << "this system has icu.dll: the failure without it cannot be shown here";
    }
    for (const char* input : {"https://b\xC3\xBC" "cher.example/", "https://\xE4\xBE\x8B\xE3\x81\x88.example/",
                              "https://EXAMPLE.\xC3\xA9" "cole/"}) {
        auto url = platform::Url::parse(input);
        ASSERT_FALSE(url) << input << " parsed as " << url->href();
        EXPECT_NE(url.error().message.find("IDNA is unavailable"), std::string::npos) << url.error().message;
    }
}

}  // namespace
