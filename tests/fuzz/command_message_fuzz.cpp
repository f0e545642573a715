// libFuzzer target for the command channel's message reader and the check behind it.
// Property: nothing crashes; an accepted message has a non-empty UTF-8 command name and object
// arguments that read again as an object; every answer is one of the three kinds, and no
// rejection carries the per-run key.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ipc/command_channel.hpp"
#include "ipc/command_message.hpp"
#include "ipc/json_reader.hpp"
#include "url/utf8.hpp"

namespace {

constexpr std::string_view kScheme = "orvane";  // the application's built-in scheme


// What the seed corpus uses, so that the fuzzer reaches the checks behind the key.
constexpr std::string_view kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

[[noreturn]] void report(const char* what, std::string_view input) {
    std::fprintf(stderr, "%s\n  input: %.*s\n", what, static_cast<int>(input.size()), input.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (auto message = platform::ipc::parse_command_message(input)) {
        if (message->command.empty()) report("empty command accepted", input);
        if (!platform::url_detail::is_valid_utf8(message->command) || !platform::url_detail::is_valid_utf8(message->key)) {
            report("decoded text is not UTF-8", input);
        }
        if (!platform::ipc::read_json_object(message->args)) report("arguments do not read again", input);
    }

    static const platform::ipc::CommandChannel channel(std::string(kKey), platform::GrantSet{});
    static const auto remote = platform::ipc::make_caller("main", "main", "https://app.orvane.app/", kScheme);
    // Well-formed messages with a wrong key print their one line; run with -close_fd_mask=2
    // to keep the log quiet.
    const auto answer = channel.handle(input, remote);
    switch (answer.kind) {
        case platform::ipc::Answer::Kind::reject:
            if (answer.text.find(kKey) != std::string::npos) report("a rejection shows the key", input);
            break;
        case platform::ipc::Answer::Kind::none:
        case platform::ipc::Answer::Kind::resolve:
            break;
    }
    return 0;
}
