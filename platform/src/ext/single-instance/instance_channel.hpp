#pragma once
// The OS carrier behind the single-instance extension: a per-user claim named from the
// application's key, a receiver for the messages of later launches, and the sender those
// launches use. Linux: a lock file and a Unix socket in the user's runtime directory; Windows:
// a named mutex, a hidden window and WM_COPYDATA.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::ext {

// One message between launches: a data identifier and its bytes, as WM_COPYDATA carries them.
struct ChannelMessage {
    std::uint32_t data_id = 0;
    std::string data;
};

// Receivers refuse anything larger, so a peer cannot make the running instance buffer without
// bound. Far above any real command line.
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;

enum class ClaimResult {
    claimed,  // this process now holds the claim until release()
    busy,     // another process holds it
};

enum class SendResult {
    answered,     // the holder handled the message and answered
    unanswered,   // the holder took the message but did not answer in time
    unreachable,  // no receiver took the message (not listening yet, or going away)
};

// Runs a task on the application's main thread later; false when it no longer takes tasks.
using PostToMain = std::function<bool(std::function<void()>)>;
// Runs on the main thread for each message received; the sender is answered once it returns.
using MessageHandler = std::function<void(const ChannelMessage&)>;

class InstanceChannel {
public:
    virtual ~InstanceChannel() = default;

    // Takes the per-user claim for `key`. An error means the claim could not even be tried.
    virtual Result<ClaimResult> claim(std::string_view key) = 0;
    // While holding the claim: starts taking messages from later launches.
    virtual Result<void> listen(PostToMain post, MessageHandler handler) = 0;
    // Without the claim: hands one message to the holder and waits for its answer.
    virtual SendResult send(std::string_view key, const ChannelMessage& message) = 0;
    // Stops listening and gives up the claim, so that the next launch becomes the first one.
    // Safe to call more than once.
    virtual void release() = 0;
};

// This system's carrier (one adapter file per OS).
std::unique_ptr<InstanceChannel> make_system_instance_channel();

}  // namespace platform::ext
