#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "instance_channel.hpp"
#include "instance_paths_linux.hpp"
#include "instance_receiver_linux.hpp"
#include "instance_socket_linux.hpp"
#include "unique_fd.hpp"

namespace platform::ext {
namespace {

// The receiver reads a message as soon as it is connected; writing it never takes long.
constexpr timeval kWriteTimeout{5, 0};
// The answer comes once the running instance's main thread has handled the message. A hung
// instance must not keep a launch around for ever: past this the message stays queued there
// and this launch ends as if answered.
constexpr timeval kAnswerTimeout{20, 0};

bool same_file(int fd, const std::string& path) {
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Claim: an exclusive flock on <key>-sim, held for the life of the instance. The kernel drops
// the lock of a process that dies, so a file left by a crash never blocks a later launch.
// Receiver: a Unix stream socket <key>-sic, bound by the holder only.
class UnixInstanceChannel final : public InstanceChannel {
public:
    ~UnixInstanceChannel() override { release(); }

    Result<ClaimResult> claim(std::string_view key) override {
        if (claim_) return ClaimResult::claimed;
        auto paths = instance_paths(key);
        if (!paths) return std::unexpected(paths.error());
        // The holder removes the file when it exits. A launch that opened the file just before
        // that would lock a file nobody can find any more, so the lock counts only while the
        // name still leads to the locked file.
        for (int attempt = 0; attempt < 8; ++attempt) {
            UniqueFd fd(::open(paths->claim.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (!fd) return fail("cannot open the instance lock " + paths->claim + ": " + std::strerror(errno));
            int locked = 0;
            do {
                locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
            } while (locked != 0 && errno == EINTR);
            if (locked != 0) {
                if (errno == EWOULDBLOCK) return ClaimResult::busy;
                return fail("cannot lock the instance lock " + paths->claim + ": " + std::strerror(errno));
            }
            if (same_file(fd.get(), paths->claim)) {
                claim_ = std::move(fd);
                paths_ = std::move(*paths);
                return ClaimResult::claimed;
            }
        }
        return fail("the instance lock " + paths->claim + " keeps being replaced");
    }

    Result<void> listen(PostToMain post, MessageHandler handler) override {
        if (!claim_ || !paths_) return fail("only the holder of the instance claim takes hand-offs");
        if (receiver_) return {};
        auto receiver = InstanceReceiver::start(paths_->socket, std::move(post), std::move(handler));
        if (!receiver) return std::unexpected(receiver.error());
        receiver_ = std::move(*receiver);
        return {};
    }

    SendResult send(std::string_view key, const ChannelMessage& message) override {
        auto paths = instance_paths(key);
        if (!paths) return SendResult::unreachable;
        auto address = socket_address(paths->socket);
        if (!address) return SendResult::unreachable;
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) return SendResult::unreachable;
        // On a Unix socket the send timeout also bounds connect() when the backlog is full.
        if (::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &kWriteTimeout, sizeof(kWriteTimeout)) != 0 ||
            ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &kAnswerTimeout, sizeof(kAnswerTimeout)) != 0) {
            return SendResult::unreachable;
        }
        int connected = 0;
        do {
            connected = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
        } while (connected != 0 && errno == EINTR);
        // No socket, or nobody listening: the holder is still starting (or crashed mid-way).
        if (connected != 0) return SendResult::unreachable;
        if (!peer_is_same_user(fd.get())) return SendResult::unreachable;
        if (!write_all(fd.get(), encode_frame(message))) return SendResult::unreachable;

        char reply = 0;
        ssize_t got = 0;
        do {
            got = ::recv(fd.get(), &reply, 1, 0);
        } while (got < 0 && errno == EINTR);
        if (got == 1) return SendResult::answered;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SendResult::unanswered;
        return SendResult::unreachable;  // closed unanswered: the holder is going away
    }

    void release() override {
        // The socket goes first: once the claim is free a new first instance may bind its own.
        receiver_.reset();
        if (claim_ && paths_) ::unlink(paths_->claim.c_str());
        claim_.reset();
        paths_.reset();
    }

private:
    UniqueFd claim_;
    std::optional<InstancePaths> paths_;
    std::unique_ptr<InstanceReceiver> receiver_;
};

}  // namespace

std::unique_ptr<InstanceChannel> make_system_instance_channel() { return std::make_unique<UnixInstanceChannel>(); }

}  // namespace platform::ext
