#pragma once
// What both ends of the Linux hand-off socket agree on. A message travels as an 8-byte header
// (data identifier, then the length of the data, both little-endian 32-bit) followed by the
// data; the receiver answers with the single byte 1 once the message has been handled.

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "instance_channel.hpp"

namespace platform::ext {

inline constexpr std::size_t kFrameHeaderBytes = 8;
inline constexpr char kAnswerByte = 1;

struct FrameHeader {
    std::uint32_t data_id = 0;
    std::uint32_t length = 0;
};

// Header and data, ready to write. The caller keeps the data within kMaxMessageBytes.
std::string encode_frame(const ChannelMessage& message);
// `bytes` holds at least kFrameHeaderBytes.
FrameHeader decode_frame_header(std::string_view bytes);

// The address of a socket file, or nothing when the path does not fit in one.
std::optional<sockaddr_un> socket_address(const std::string& path);

// The process at the other end of a connected Unix socket, if it runs as this user. Only those
// may hand over to us, and we hand over only to those.
std::optional<pid_t> same_user_peer(int fd);
inline bool peer_is_same_user(int fd) { return same_user_peer(fd).has_value(); }

}  // namespace platform::ext
