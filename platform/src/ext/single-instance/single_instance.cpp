#include "platform/ext/single_instance.hpp"

#include <chrono>
#include <string_view>
#include <thread>

#include "handoff_message.hpp"
#include "platform/diagnostics.hpp"
#include "instance_channel.hpp"

namespace platform::ext {
namespace {

constexpr int kHandedOverStatus = 0;
constexpr auto kUnreachableGrace = std::chrono::seconds(5);
constexpr std::string_view kUnreachableLine =
    "[platform] single instance: the running instance does not answer; this launch ends without starting another";
constexpr auto kRetryPause = std::chrono::milliseconds(25);

Error instance_error(const Error& error) { return Error{"single instance: " + error.message}; }

}  // namespace

SingleInstance::SingleInstance(HandoffCallback on_handoff)
    : SingleInstance(std::move(on_handoff), make_system_instance_channel()) {}

SingleInstance::SingleInstance(HandoffCallback on_handoff, std::unique_ptr<InstanceChannel> channel)
    : on_handoff_(std::move(on_handoff)), channel_(std::move(channel)) {}

SingleInstance::~SingleInstance() {
    if (channel_) channel_->release();
}

Result<InitOutcome> SingleInstance::init(const AppHandle& app) {
    if (!channel_) return fail("single instance: no carrier to reach other launches");
    const std::string& key = app.config().package.identifier;
    auto claimed = channel_->claim(key);
    if (!claimed) return std::unexpected(instance_error(claimed.error()));
    if (*claimed == ClaimResult::claimed) return become_first(app);

    // Nobody taking the message means the holder is still starting (it takes the claim just
    // before it listens), is turning a flood away, or has just let go. Launches started
    // together must still end with one instance, so try again for a little while. A holder
    // that stays unreachable still owns the instance: a second full one would only fail on
    // what the first holds (the shortcut) and never bring the window back, so this launch ends.
    const auto handoff = encode_handoff(current_launch());
    const auto give_up = std::chrono::steady_clock::now() + kUnreachableGrace;
    while (true) {
        // Answered or merely unanswered, the running instance has this launch's message.
        if (channel_->send(key, handoff) != SendResult::unreachable) return InitOutcome::end_process(kHandedOverStatus);
        claimed = channel_->claim(key);
        if (!claimed) return std::unexpected(instance_error(claimed.error()));
        if (*claimed == ClaimResult::claimed) return become_first(app);
        if (std::chrono::steady_clock::now() >= give_up) {
            write_diagnostic_line(kUnreachableLine);
            return InitOutcome::end_process(kHandedOverStatus);
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

Result<InitOutcome> SingleInstance::become_first(const AppHandle& app) {
    app_ = app;
    // Hand-offs arrive on the carrier's own thread and are handled on the main thread. The
    // dispatch queue runs a task only while the application (which owns this extension) is
    // alive and before its exit hooks, so `this` and app_ are there whenever one runs.
    auto listening = channel_->listen([app](std::function<void()> task) { return app.dispatch(std::move(task)); },
                                      [this](const ChannelMessage& message) { receive(message); });
    if (!listening) {
        channel_->release();
        app_.reset();
        return std::unexpected(instance_error(listening.error()));
    }
    return InitOutcome::proceed();
}

void SingleInstance::receive(const ChannelMessage& message) {
    // A message of another kind is answered like any other and otherwise ignored.
    auto handoff = decode_handoff(message);
    if (!handoff || !app_ || !on_handoff_) return;
    on_handoff_(*app_, std::move(handoff->args), std::move(handoff->cwd));
}

void SingleInstance::on_exit(const AppHandle&) {
    // The carrier's thread and the application handle it holds go first; then our own handle,
    // which no task can reach any more.
    if (channel_) channel_->release();
    app_.reset();
}

}  // namespace platform::ext
