#pragma once
// The first instance's end of the hand-off socket: a thread that accepts later launches, reads
// one message from each and has it handled on the main thread, which answers the sender.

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

    InstanceReceiver(std::string path, UniqueFd listener, UniqueFd wake, PostToMain post, MessageHandler handler);
    void run();
    void accept_all(std::vector<Pending>& pending);
    void deliver(Pending&& pending);

    std::string path_;
    UniqueFd listener_;
    UniqueFd wake_;  // an eventfd: written once to stop the thread
    PostToMain post_;
    MessageHandler handler_;
    // Connections handed to the main thread; the tasks own them, we only watch.
    std::vector<std::weak_ptr<UniqueFd>> in_flight_;
    std::thread thread_;
};

}  // namespace platform::ext
