#include <gtest/gtest.h>

#include "platform/semver.hpp"

using platform::SemVer;

TEST(SemVer, ParsesValidVersionsAndFormatsThemBack) {
    struct Case {
        const char* text;
        SemVer expected;
    } cases[] = {
        {"0.2.0", {0, 2, 0, "", ""}},
        {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
        {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
        {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
        {"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
        {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
        {"1.0.0+001", {1, 0, 0, "", "001"}},  // build metadata may have leading zeros
        {"18446744073709551615.0.0", {18446744073709551615ULL, 0, 0, "", ""}},
    };
    for (const auto& c : cases) {
        auto parsed = SemVer::parse(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
        EXPECT_EQ(*parsed, c.expected) << c.text;
        EXPECT_EQ(parsed->to_string(), c.text);
    }
}

TEST(SemVer, RejectsInvalidVersions) {
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-01", "1.2.3-",
                             "1.2.3+", "1.2.3-a..b", "1.2.3+a..b", "1.2.3-a_b", "v1.2.3", " 1.2.3", "1.2.3 ",
                             "-1.2.3", "1.-2.3", "18446744073709551616.0.0", "1..3", "a.b.c"}) {
        auto parsed = SemVer::parse(text);
        EXPECT_FALSE(parsed) << '"' << text << '"';
        if (!parsed) {
            EXPECT_NE(parsed.error().message.find(text), std::string::npos);
        }
    }
}
