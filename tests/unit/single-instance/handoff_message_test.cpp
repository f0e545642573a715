/*
 * Tests the single-instance hand-off message. encode_handoff joins the working directory and the
 * arguments with '|', ends the text with a NUL and tags it with kHandoffDataId; decode_handoff
 * reverses this. Bars inside fields are not escaped, so decoding rebuilds the fields only when
 * none of them contains '|'. Decoding also replaces invalid UTF-8, ignores the bytes after the
 * first NUL and refuses any other data id. A hand-off that would be larger than one message is
 * sent with its directory alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ext/single-instance/handoff_message.hpp"

namespace {

using platform::ext::ChannelMessage;
using platform::ext::decode_handoff;
using platform::ext::encode_handoff;
using platform::ext::Handoff;
using platform::ext::kHandoffDataId;
using platform::ext::kMaxMessageBytes;

using namespace std::string_literals;

// The s suffix makes each expected text a std::string that keeps its embedded NUL; a plain literal
// would end at that NUL.
TEST(HandoffMessage, EncodesTheWorkingDirectoryAndTheArgumentsAsOneNulTerminatedText) {
    struct Case {
        Handoff handoff;
        std::string text;
    } cases[] = {
        {{{"/usr/bin/app", "--flag", "two words"}, "/home/me"}, "/home/me|/usr/bin/app|--flag|two words\0"s},
        {{{"app"}, ""}, "|app\0"s},
        {{{}, "/home/me"}, "/home/me|\0"s},
        {{{"caf\xC3\xA9"}, "/t\xC3\xA9st"}, "/t\xC3\xA9st|caf\xC3\xA9\0"s},
    };
    for (const auto& c : cases) {
        const ChannelMessage message = encode_handoff(c.handoff);
        EXPECT_EQ(message.data_id, kHandoffDataId);
        EXPECT_EQ(message.data, c.text);
    }
}

// The first field is always taken as the directory and the rest as arguments, so encoding no
// arguments ("/home/me|" plus NUL) decodes to one empty argument, not to none.
TEST(HandoffMessage, DecodingSplitsAtEveryBarReplacesInvalidUtf8AndStopsAtTheNul) {
    struct Case {
        const char* name;
        std::string data;
        Handoff expected;
    } cases[] = {
        {"plain", "/home/me|/usr/bin/app|--flag\0"s, {{"/usr/bin/app", "--flag"}, "/home/me"}},
        {"bar in the directory shifts the fields", "/a|b|app\0"s, {{"b", "app"}, "/a"}},
        {"bar in an argument splits it", "/c|x|y|z\0"s, {{"x", "y", "z"}, "/c"}},
        {"no arguments leaves one empty field", "/home/me|\0"s, {{""}, "/home/me"}},
        {"empty fields are kept", "||\0"s, {{"", ""}, ""}},
        {"no bar at all", "/only\0"s, {{}, "/only"}},
        {"empty text", "\0"s, {{}, ""}},
        {"no data", ""s, {{}, ""}},
        {"bytes after the NUL are ignored", "/c|a\0|b|c"s, {{"a"}, "/c"}},
        {"no NUL takes everything", "/c|a|b"s, {{"a", "b"}, "/c"}},
        {"invalid UTF-8 is replaced", "/c\xFF|a\xC3|\xE2\x82\0"s, {{"a\xEF\xBF\xBD", "\xEF\xBF\xBD"}, "/c\xEF\xBF\xBD"}},
        {"a lone continuation byte", "\x80|ok\0"s, {{"ok"}, "\xEF\xBF\xBD"}},
        {"valid UTF-8 is kept", "/\xE2\x82\xAC|\xF0\x9F\x8E\xA4\0"s, {{"\xF0\x9F\x8E\xA4"}, "/\xE2\x82\xAC"}},
    };
    for (const auto& c : cases) {
        auto decoded = decode_handoff(ChannelMessage{kHandoffDataId, c.data});
        // The data id matches in every case, so each decode has to succeed; only the fields
        // differ.
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(decoded->cwd, c.expected.cwd) << c.name;
        EXPECT_EQ(decoded->args, c.expected.args) << c.name;
    }
}

TEST(HandoffMessage, AnotherDataIdentifierIsNotAHandoff) {
    // Ids on either side of the hand-off id, plus 0 and the largest value, are all refused, so
    // only the exact id is accepted.
    for (std::uint32_t id : {0u, 1u, kHandoffDataId - 1, kHandoffDataId + 1, 0xFFFFFFFFu}) {
        EXPECT_FALSE(decode_handoff(ChannelMessage{id, "/home/me|app\0"s})) << id;
    }
}

TEST(HandoffMessage, RoundTripsArgumentsWithoutBars) {
    // This round trip holds because no field contains '|'; the empty argument survives between two
    // bars.
    const Handoff handoff{{"/usr/bin/app", "--a=1", "", "x y"}, "/srv/work dir"};
    EXPECT_EQ(decode_handoff(encode_handoff(handoff)), handoff);
}

TEST(HandoffMessage, AHandoffTooLargeForOneMessageGoesWithoutItsArguments) {
    // This one argument alone is kMaxMessageBytes long, so the full text cannot fit in one
    // message.
    const Handoff huge{{"app", std::string(kMaxMessageBytes, 'x')}, "/home/me"};
    const ChannelMessage message = encode_handoff(huge);
    EXPECT_LE(message.data.size(), kMaxMessageBytes);
    // The arguments are dropped and the message keeps the directory, a bar and the NUL.
    EXPECT_EQ(message.data, "/home/me|\0"s);

    const Handoff fits{{std::string(kMaxMessageBytes - 3, 'x')}, "/"};  // "/" "|" args NUL
    // 1 + 1 + (kMaxMessageBytes − 3) + 1 = kMaxMessageBytes, so a text exactly at the limit keeps
    // its arguments.
    EXPECT_EQ(encode_handoff(fits).data.size(), kMaxMessageBytes);
    EXPECT_EQ(decode_handoff(encode_handoff(fits)), fits);
}

}  // namespace
