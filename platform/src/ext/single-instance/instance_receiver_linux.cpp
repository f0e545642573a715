#include "instance_receiver_linux.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "instance_socket_linux.hpp"

namespace platform::ext {
namespace {

using Clock = std::chrono::steady_clock;

// A later launch writes its message right after connecting; one that stays silent this long is
// dropped, so it cannot hold a slot for ever.
constexpr auto kReadTimeout = std::chrono::seconds(5);
// Senders are this user's own processes; a few at once is already unusual.
constexpr std::size_t kMaxPending = 16;
constexpr int kBacklog = 16;

std::string system_error(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

void answer(const UniqueFd& connection) {
    // Never blocks the main thread; a sender that gave up simply misses its answer.
    [[maybe_unused]] const ssize_t sent = ::send(connection.get(), &kAnswerByte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

struct InstanceReceiver::Pending {
    UniqueFd fd;
    std::string bytes;                         // header and data received so far
    std::size_t expected = kFrameHeaderBytes;  // bytes until the message is complete
    std::uint32_t data_id = 0;
    Clock::time_point deadline;
};

Result<std::unique_ptr<InstanceReceiver>> InstanceReceiver::start(std::string path, PostToMain post,
                                                                   MessageHandler handler) {
    auto address = socket_address(path);
    if (!address) return fail("the instance socket path is too long: " + path);
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener) return fail(system_error("cannot create the instance socket", path));
    // A socket file left by an instance that crashed; we hold the claim, so it is nobody's now.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(system_error("cannot remove the stale", path));
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        return fail(system_error("cannot bind the instance socket", path));
    }
    if (::listen(listener.get(), kBacklog) != 0) {
        auto error = fail(system_error("cannot listen on the instance socket", path));
        ::unlink(path.c_str());
        return error;
    }
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
        auto error = fail(system_error("cannot create the stop signal for", path));
        ::unlink(path.c_str());
        return error;
    }
    return std::unique_ptr<InstanceReceiver>(
        new InstanceReceiver(std::move(path), std::move(listener), std::move(wake), std::move(post), std::move(handler)));
}

InstanceReceiver::InstanceReceiver(std::string path, UniqueFd listener, UniqueFd wake, PostToMain post,
                                   MessageHandler handler)
    : path_(std::move(path)),
      listener_(std::move(listener)),
      wake_(std::move(wake)),
      post_(std::move(post)),
      handler_(std::move(handler)),
      thread_([this] { run(); }) {}

InstanceReceiver::~InstanceReceiver() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof(one));  // cannot fail: counter far from full
    thread_.join();
    ::unlink(path_.c_str());
    for (const auto& weak : in_flight_) {
        if (auto connection = weak.lock()) ::shutdown(connection->get(), SHUT_RDWR);
    }
}

void InstanceReceiver::run() {
    std::vector<Pending> pending;
    std::vector<pollfd> fds;
    while (true) {
        fds.clear();
        fds.push_back({wake_.get(), POLLIN, 0});
        fds.push_back({listener_.get(), POLLIN, 0});
        auto earliest = Clock::time_point::max();
        for (const auto& p : pending) {
            fds.push_back({p.fd.get(), POLLIN, 0});
            earliest = std::min(earliest, p.deadline);
        }
        int timeout_ms = -1;
        if (!pending.empty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now()).count();
            timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
        if (::poll(fds.data(), fds.size(), timeout_ms) < 0) {
            if (errno == EINTR) continue;
            return;  // cannot wait any more: later launches find nobody and start on their own
        }
        if (fds[0].revents != 0) return;

        const auto now = Clock::now();
        std::vector<bool> done(pending.size(), false);
        for (std::size_t i = 0; i < pending.size(); ++i) {
            Pending& p = pending[i];
            if (fds[i + 2].revents == 0) {
                done[i] = p.deadline <= now;  // a silent peer is dropped
                continue;
            }
            // Grows with what actually arrives, not with what the header announces.
            const std::size_t old_size = p.bytes.size();
            const std::size_t chunk = std::min<std::size_t>(p.expected - old_size, 64 * 1024);
            p.bytes.resize(old_size + chunk);
            const ssize_t got = ::read(p.fd.get(), p.bytes.data() + old_size, chunk);
            if (got < 0) {
                p.bytes.resize(old_size);
                done[i] = errno != EAGAIN && errno != EINTR;
                continue;
            }
            p.bytes.resize(old_size + static_cast<std::size_t>(got));
            if (got == 0) {  // the peer went before its message was whole
                done[i] = true;
                continue;
            }
            if (p.expected == kFrameHeaderBytes && p.bytes.size() == kFrameHeaderBytes) {
                const FrameHeader header = decode_frame_header(p.bytes);
                if (header.length > kMaxMessageBytes) {
                    done[i] = true;
                    continue;
                }
                p.data_id = header.data_id;
                p.expected += header.length;
            }
            if (p.bytes.size() == p.expected) {
                deliver(std::move(p));
                done[i] = true;
            }
        }
        std::size_t index = 0;
        std::erase_if(pending, [&](const Pending&) { return done[index++]; });

        if (fds[1].revents != 0) accept_all(pending);
    }
}

void InstanceReceiver::accept_all(std::vector<Pending>& pending) {
    while (true) {
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection) return;  // EAGAIN: nobody else waiting; anything else: try at the next wake
        // Other users never hand over to us; a flood of our own is turned away, not queued.
        if (!peer_is_same_user(connection.get()) || pending.size() >= kMaxPending) continue;
        Pending p;
        p.fd = std::move(connection);
        p.deadline = Clock::now() + kReadTimeout;
        pending.push_back(std::move(p));
    }
}

void InstanceReceiver::deliver(Pending&& pending) {
    auto connection = std::make_shared<UniqueFd>(std::move(pending.fd));
    std::erase_if(in_flight_, [](const std::weak_ptr<UniqueFd>& weak) { return weak.expired(); });
    in_flight_.push_back(connection);
    ChannelMessage message{pending.data_id, pending.bytes.substr(kFrameHeaderBytes)};
    // If the application no longer takes tasks the task is dropped, and with it the
    // connection: the sender sees it closed without an answer.
    post_([handler = handler_, connection, message = std::move(message)] {
        handler(message);
        answer(*connection);
    });
}

}  // namespace platform::ext
