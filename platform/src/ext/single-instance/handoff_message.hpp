#pragma once
// The hand-off of a later launch: its command-line arguments and working directory, carried as
// one NUL-terminated UTF-8 text "cwd|arg|arg…" under data identifier 1542.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "instance_channel.hpp"

namespace platform::ext {

inline constexpr std::uint32_t kHandoffDataId = 1542;

struct Handoff {
    std::vector<std::string> args;
    std::string cwd;
    friend bool operator==(const Handoff&, const Handoff&) = default;
};

// The working directory, one "|", the arguments joined by "|", then a NUL. A hand-off that would
// not fit in a message goes without its arguments: the receiver needs to hear of the launch
// more than it needs the command line.
ChannelMessage encode_handoff(const Handoff& handoff);

// Reads the text up to its first NUL (all of it when there is none), replaces bytes that are
// not UTF-8, splits at every "|": the first field is the working directory, the others are the
// arguments. A "|" inside a field therefore shifts the fields. Nothing for a message with
// another data identifier.
std::optional<Handoff> decode_handoff(const ChannelMessage& message);

// This process's arguments (the program name first, as the system reports them) and its
// working directory (empty when it cannot be read). One adapter file per OS.
Handoff current_launch();

}  // namespace platform::ext
