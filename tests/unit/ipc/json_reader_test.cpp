// The strict JSON reader behind command messages.

#include <gtest/gtest.h>

#include <string>

#include "ipc/json_reader.hpp"

namespace {

using platform::ipc::JsonType;
using platform::ipc::decode_json_string;
using platform::ipc::kMaxJsonDepth;
using platform::ipc::read_json_object;

TEST(JsonReaderTest, AcceptsWhatRfc8259Allows) {
    const char* valid[] = {
        "{}",
        " \t\r\n{ } \n",
        R"({"a":1,"b":-0.5e+10,"c":0,"d":1E3,"e":-0})",
        R"({"a":[1,[2,[3,{}]]],"b":{"c":{"d":null}}})",
        R"({"s":"\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00"})",
        R"({"t":true,"f":false,"n":null,"":""})",
        "{\"utf8\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}",
    };
    for (const char* text : valid) EXPECT_TRUE(read_json_object(text)) << text;
}

TEST(JsonReaderTest, RefusesEverythingElse) {
    const char* invalid[] = {
        "", " ", "[]", "1", "\"s\"", "null", "{", "}", "{}}", "{} {}", "{,}", R"({"a"})", R"({"a":})",
        R"({"a":1,})", R"({a:1})", R"({'a':1})", R"({"a":01})", R"({"a":1.})", R"({"a":.5})", R"({"a":+1})",
        R"({"a":1e})", R"({"a":-})", R"({"a":tru})", R"({"a":nul})", R"({"a":True})", R"({"a":[1,]})",
        R"({"a":[1 2]})", R"({"a":"\x"})", R"({"a":"\u12"})", R"({"a":"\u12G4"})", "{\"a\":\"tab\there\"}",
        "{\"a\":\"\x01\"}", R"({"a":"unterminated})", "{\"a\":\"\xff\"}", "{\"a\":\"\xed\xa0\x80\"}",
    };
    for (const char* text : invalid) EXPECT_FALSE(read_json_object(text)) << text;
    EXPECT_FALSE(read_json_object(std::string_view("{}\0", 3)));
}

TEST(JsonReaderTest, NestingIsBoundedNotRecursedWithoutEnd) {
    auto nested = [](int depth) {
        return "{\"a\":" + std::string(static_cast<std::size_t>(depth - 1), '[') +
               std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
    };
    EXPECT_TRUE(read_json_object(nested(kMaxJsonDepth)));
    auto deep = read_json_object(nested(kMaxJsonDepth + 1));
    ASSERT_FALSE(deep);
    EXPECT_NE(deep.error().message.find("nested too deeply"), std::string::npos);
    EXPECT_FALSE(read_json_object(std::string(1'000'000, '[')));
}

TEST(JsonReaderTest, MembersComeInOrderWithTheirTypesAndRawText) {
    auto members = read_json_object(R"({ "o" : {"x":[1]}, "a":[], "s":"t", "n":-1.5, "b":false, "z":null })");
    ASSERT_TRUE(members);
    ASSERT_EQ(members->size(), 6u);
    const struct {
        const char* name;
        JsonType type;
        const char* raw;
    } expected[] = {{"o", JsonType::object, R"({"x":[1]})"}, {"a", JsonType::array, "[]"},
                    {"s", JsonType::string, "\"t\""},        {"n", JsonType::number, "-1.5"},
                    {"b", JsonType::boolean, "false"},       {"z", JsonType::null, "null"}};
    for (std::size_t i = 0; i < members->size(); ++i) {
        EXPECT_EQ((*members)[i].name, expected[i].name);
        EXPECT_EQ((*members)[i].type, expected[i].type);
        EXPECT_EQ((*members)[i].raw, expected[i].raw);
    }
}

TEST(JsonReaderTest, StringsDecodeEscapesAndSurrogates) {
    struct Case {
        const char* raw;
        std::string decoded;
    } cases[] = {
        {R"("plain")", "plain"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
        {R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80"},
        {R"("\uD83D")", "\xef\xbf\xbd"},          // lone high surrogate
        {R"("\uDE00x")", "\xef\xbf\xbdx"},        // lone low surrogate
        {R"("\uD83D\u0041")", "\xef\xbf\xbd" "A"},
        {R"("\u0000")", std::string(1, '\0')},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_json_string(c.raw), c.decoded) << c.raw;
}

}  // namespace
