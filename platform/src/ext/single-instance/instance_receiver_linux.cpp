#include "instance_receiver_linux.hpp"

#include <malloc.h>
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
// Connections whose message is still arriving. Senders are this user's own processes; a few at
// once is already unusual. When all are taken, a newcomer replaces the oldest.
constexpr std::size_t kMaxPending = 16;
constexpr std::size_t kMaxPendingPerProcess = 4;
// Messages waiting for the main thread. A real launch's message is small; large ones are read
// only while less than kMaxQueuedBytes waits, so a flood of them leaves room for the small ones,
// which are taken until kMaxQueuedBytes + kSmallReserve waits. Past that nothing is accepted (the
// kernel's backlog holds later senders back) until the main thread has caught up.
constexpr std::size_t kSmallMessageBytes = 64 * 1024;
constexpr std::size_t kMaxQueuedBytes = 4 * kMaxMessageBytes;
constexpr std::size_t kSmallReserve = 4 * kMaxMessageBytes;
// Large messages leave freed memory in the allocator's pools; after this many bytes, give it
// back to the system once everything is handled.
constexpr std::size_t kTrimAfterBytes = 8 * kMaxMessageBytes;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kBacklog = 16;

std::string system_error(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

void answer(const UniqueFd& connection) {
    // Never blocks the main thread; a sender that gave up simply misses its answer.
    [[maybe_unused]] const ssize_t sent = ::send(connection.get(), &kAnswerByte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void signal_event(const UniqueFd& event) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(event.get(), &one, sizeof(one));  // cannot fail: counter far from full
}

void clear_event(const UniqueFd& event) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(event.get(), &count, sizeof(count));
}

enum class Progress { waiting, complete, dropped };

}  // namespace

struct InstanceReceiver::Pending {
    UniqueFd fd;
    pid_t peer = 0;
    std::string bytes;                         // header and data received so far
    std::size_t expected = kFrameHeaderBytes;  // bytes until the message is complete
    std::uint32_t data_id = 0;
    Clock::time_point deadline;

    bool large() const { return expected - kFrameHeaderBytes > kSmallMessageBytes; }

    // Reads what has arrived, without waiting; the data of a large message only if `take_large`.
    Progress read_available(bool take_large) {
        while (true) {
            if (large() && !take_large) return Progress::waiting;
            // Grows with what actually arrives, not with what the header announces.
            const std::size_t old_size = bytes.size();
            const std::size_t chunk = std::min(expected - old_size, kReadChunk);
            bytes.resize(old_size + chunk);
            const ssize_t got = ::read(fd.get(), bytes.data() + old_size, chunk);
            bytes.resize(old_size + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
            if (got < 0) {
                if (errno == EINTR) continue;
                return errno == EAGAIN ? Progress::waiting : Progress::dropped;
            }
            if (got == 0) return Progress::dropped;  // the peer went before its message was whole
            if (expected == kFrameHeaderBytes && bytes.size() == kFrameHeaderBytes) {
                const FrameHeader header = decode_frame_header(bytes);
                if (header.length > kMaxMessageBytes) return Progress::dropped;
                data_id = header.data_id;
                expected += header.length;
            }
            if (bytes.size() == expected) return Progress::complete;
        }
    }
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
    auto queue = std::make_shared<Queue>();
    queue->handled = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake || !queue->handled) {
        auto error = fail(system_error("cannot create the wake-up events for", path));
        ::unlink(path.c_str());
        return error;
    }
    return std::unique_ptr<InstanceReceiver>(new InstanceReceiver(std::move(path), std::move(listener), std::move(wake),
                                                                  std::move(queue), std::move(post), std::move(handler)));
}

InstanceReceiver::InstanceReceiver(std::string path, UniqueFd listener, UniqueFd wake, std::shared_ptr<Queue> queue,
                                   PostToMain post, MessageHandler handler)
    : path_(std::move(path)),
      listener_(std::move(listener)),
      wake_(std::move(wake)),
      queue_(std::move(queue)),
      post_(std::move(post)),
      handler_(std::move(handler)),
      thread_([this] { run(); }) {}

InstanceReceiver::~InstanceReceiver() {
    signal_event(wake_);
    thread_.join();
    ::unlink(path_.c_str());
    for (const auto& weak : in_flight_) {
        if (auto connection = weak.lock()) ::shutdown(connection->get(), SHUT_RDWR);
    }
}

bool InstanceReceiver::may_accept() const { return queue_->bytes.load() < kMaxQueuedBytes + kSmallReserve; }

bool InstanceReceiver::large_allowed() const { return queue_->bytes.load() < kMaxQueuedBytes; }

void InstanceReceiver::run() {
    std::vector<Pending> pending;
    std::vector<pollfd> fds;
    while (true) {
        // While the main thread is behind, large messages and newcomers wait in the kernel.
        fds.clear();
        fds.push_back({wake_.get(), POLLIN, 0});
        fds.push_back({queue_->handled.get(), POLLIN, 0});
        fds.push_back({listener_.get(), static_cast<short>(may_accept() ? POLLIN : 0), 0});
        auto earliest = Clock::time_point::max();
        for (const auto& p : pending) {
            fds.push_back({p.fd.get(), static_cast<short>(!p.large() || large_allowed() ? POLLIN : 0), 0});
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
        if (fds[1].revents != 0) clear_event(queue_->handled);

        const auto now = Clock::now();
        std::vector<bool> done(pending.size(), false);
        for (std::size_t i = 0; i < pending.size(); ++i) {
            Pending& p = pending[i];
            if (fds[i + 3].revents == 0) {
                done[i] = p.deadline <= now;  // a silent peer is dropped
                continue;
            }
            const Progress progress = p.read_available(large_allowed());
            if (progress == Progress::complete) deliver(std::move(p));
            done[i] = progress != Progress::waiting;
        }
        std::size_t index = 0;
        std::erase_if(pending, [&](const Pending&) { return done[index++]; });

        if (fds[2].revents != 0) accept_all(pending);
        release_memory_when_idle();
    }
}

void InstanceReceiver::accept_all(std::vector<Pending>& pending) {
    while (may_accept()) {
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection) return;  // EAGAIN: nobody else waiting; anything else: try at the next wake
        // Other users never hand over to us.
        const auto peer = same_user_peer(connection.get());
        if (!peer) continue;
        Pending p;
        p.fd = std::move(connection);
        p.peer = *peer;
        p.deadline = Clock::now() + kReadTimeout;
        // A real launch has written its whole message by now: it is handled without a slot.
        const Progress progress = p.read_available(large_allowed());
        if (progress == Progress::complete) deliver(std::move(p));
        if (progress != Progress::waiting) continue;

        const auto from_peer = std::ranges::count_if(pending, [&](const Pending& other) { return other.peer == p.peer; });
        if (static_cast<std::size_t>(from_peer) >= kMaxPendingPerProcess) continue;
        if (pending.size() >= kMaxPending) {
            // Slow or silent peers cannot keep newcomers out: the one waiting longest goes.
            pending.erase(std::ranges::min_element(pending, {}, &Pending::deadline));
        }
        pending.push_back(std::move(p));
    }
}

void InstanceReceiver::deliver(Pending&& pending) {
    auto connection = std::make_shared<UniqueFd>(std::move(pending.fd));
    std::erase_if(in_flight_, [](const std::weak_ptr<UniqueFd>& weak) { return weak.expired(); });
    in_flight_.push_back(connection);
    const std::size_t size = pending.bytes.size();
    bytes_since_trim_ += size;
    queue_->bytes += size;
    // Counts the message's bytes as queued until the task has run or has been dropped.
    auto queued = std::shared_ptr<void>(nullptr, [queue = queue_, size](void*) {
        queue->bytes -= size;
        signal_event(queue->handled);
    });
    ChannelMessage message{pending.data_id, pending.bytes.substr(kFrameHeaderBytes)};
    pending.bytes = {};
    // If the application no longer takes tasks the task is dropped, and with it the
    // connection: the sender sees it closed without an answer.
    post_([handler = handler_, connection, queued, message = std::move(message)] {
        handler(message);
        answer(*connection);
    });
}

void InstanceReceiver::release_memory_when_idle() {
    if (bytes_since_trim_ < kTrimAfterBytes || queue_->bytes.load() != 0) return;
    bytes_since_trim_ = 0;
    ::malloc_trim(0);
}

}  // namespace platform::ext
