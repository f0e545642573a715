/*
 * Writes and reads the frame header as two little-endian 32-bit fields, turns a path into a Unix
 * socket address, and gives a connected peer's pid only when its user id equals this process's
 * effective user id.
 */
#include "instance_socket_linux.hpp"

#include <unistd.h>

#include <cstring>

namespace platform::ext {
namespace {

// Lowest byte first, so 0x01020304 is appended as bytes 04 03 02 01.
void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFFu);
}

std::uint32_t get_u32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

}  // namespace

std::string encode_frame(const ChannelMessage& message) {
    std::string frame;
    frame.reserve(kFrameHeaderBytes + message.data.size());
    put_u32(frame, message.data_id);
    put_u32(frame, static_cast<std::uint32_t>(message.data.size()));
    frame += message.data;
    return frame;
}

FrameHeader decode_frame_header(std::string_view bytes) { return FrameHeader{get_u32(bytes, 0), get_u32(bytes, 4)}; }

std::optional<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating NUL must fit too, so a path as long as sun_path is refused; the memcpy
    // copies it along with the path.
    if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

std::optional<pid_t> same_user_peer(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer)) return std::nullopt;
    if (peer.uid != ::geteuid()) return std::nullopt;
    return peer.pid;
}

}  // namespace platform::ext
