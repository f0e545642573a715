/*
 * Converts a Handoff to and from the channel's message: encode_handoff writes cwd, "|", the
 * "|"-joined arguments and a NUL, and decode_handoff splits such text back into fields.
 */
#include "handoff_message.hpp"

#include "url/utf8.hpp"

namespace platform::ext {
namespace {

std::string handoff_text(const Handoff& handoff, bool with_args) {
    std::string text = handoff.cwd;
    text += '|';
    if (with_args) {
        for (std::size_t i = 0; i < handoff.args.size(); ++i) {
            if (i > 0) text += '|';
            text += handoff.args[i];
        }
    }
    text += '\0';
    return text;
}

}  // namespace

ChannelMessage encode_handoff(const Handoff& handoff) {
    std::string text = handoff_text(handoff, true);
    // Example: cwd "/home" with args {"a","b"} gives "/home|a|b\0", 10 bytes; only past
    // kMaxMessageBytes is it rebuilt as "/home|\0".
    if (text.size() > kMaxMessageBytes) text = handoff_text(handoff, false);
    return ChannelMessage{kHandoffDataId, std::move(text)};
}

std::optional<Handoff> decode_handoff(const ChannelMessage& message) {
    if (message.data_id != kHandoffDataId) return std::nullopt;
    std::string_view raw = message.data;
    if (auto nul = raw.find('\0'); nul != std::string_view::npos) raw = raw.substr(0, nul);
    const std::string text = url_detail::utf8_with_replacement(raw);

    Handoff handoff;
    std::size_t start = 0;
    bool first = true;
    // Each "|" ends a field and the text after the last one is a final field, so "/home|" decodes
    // to cwd "/home" with one empty argument.
    while (true) {
        const std::size_t bar = text.find('|', start);
        std::string field = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (first) {
            handoff.cwd = std::move(field);
            first = false;
        } else {
            handoff.args.push_back(std::move(field));
        }
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return handoff;
}

}  // namespace platform::ext
