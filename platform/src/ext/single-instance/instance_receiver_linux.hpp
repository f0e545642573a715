#pragma once
// The first instance's end of the hand-off socket: a thread that accepts later launches, reads
// one message from each and has it handled on the main thread, which answers the sender.
//
// Other processes of the same user can talk to the socket too, so what they can make us hold is
// bounded: a few connections whose message is still arriving (fewer per process), and a few
// messages' worth of bytes waiting for the main thread. A real launch writes its message right
// after connecting, so it is read as it is accepted and never waits behind a slow peer.

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "instance_channel.hpp"
#include "unique_fd.hpp"

namespace platform::ext {

class InstanceReceiver {
public:
    // Binds a Unix socket at `path`, replacing a stale one (only the claim holder may call
    // this), and starts taking messages.
    static Result<std::unique_ptr<InstanceReceiver>> start(std::string path, PostToMain post, MessageHandler handler);

    // Takes no more messages, removes the socket file, and shuts down the connections whose
    // message has not been handled yet, so that their senders stop waiting at once.
    ~InstanceReceiver();

    InstanceReceiver(const InstanceReceiver&) = delete;
    InstanceReceiver& operator=(const InstanceReceiver&) = delete;

private:
    struct Pending;
    // Bytes handed to the main thread and not handled yet; shared with the tasks, which may
    // outlive the receiver.
    struct Queue {
        std::atomic<std::size_t> bytes{0};
        UniqueFd handled;  // an eventfd the tasks write to, so the thread reads on when below the cap
    };

    InstanceReceiver(std::string path, UniqueFd listener, UniqueFd wake, std::shared_ptr<Queue> queue, PostToMain post,
                     MessageHandler handler);
    void run();
    bool may_accept() const;
    bool large_allowed() const;
    void accept_all(std::vector<Pending>& pending);
    void deliver(Pending&& pending);
    void release_memory_when_idle();

    std::string path_;
    UniqueFd listener_;
    UniqueFd wake_;  // an eventfd: written once to stop the thread
    std::shared_ptr<Queue> queue_;
    PostToMain post_;
    MessageHandler handler_;
    std::size_t bytes_since_trim_ = 0;
    // Connections handed to the main thread; the tasks own them, we only watch.
    std::vector<std::weak_ptr<UniqueFd>> in_flight_;
    std::thread thread_;
};

}  // namespace platform::ext
