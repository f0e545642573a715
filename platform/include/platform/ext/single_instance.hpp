#pragma once
// One instance per user: a later launch hands its arguments and working directory to the
// running instance and ends with status 0.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace platform::ext {

// Called on the running instance's main thread, once per later launch.
using HandoffCallback =
    std::function<void(const AppHandle& app, std::vector<std::string> args, std::string cwd)>;

class InstanceChannel;  // the OS carrier (claim, receiver, sender)
struct ChannelMessage;

class SingleInstance final : public Extension {
public:
    static constexpr std::string_view kKey = "single-instance";

    // Uses this system's carrier, keyed by the application identifier.
    explicit SingleInstance(HandoffCallback on_handoff);
    SingleInstance(HandoffCallback on_handoff, std::unique_ptr<InstanceChannel> channel);
    ~SingleInstance() override;

    std::string_view key() const override { return kKey; }

    // Takes the claim and starts taking hand-offs; or, when another instance holds the claim,
    // hands this launch over and ends the process with status 0. An instance that holds the
    // claim but cannot be reached yet lets this launch go on, without the claim.
    Result<InitOutcome> init(const AppHandle& app) override;

    // Gives the claim up and stops taking hand-offs, so the next launch becomes the first.
    void on_exit(const AppHandle& app) override;

private:
    Result<InitOutcome> become_first(const AppHandle& app);
    void receive(const ChannelMessage& message);

    HandoffCallback on_handoff_;
    std::unique_ptr<InstanceChannel> channel_;
    std::optional<AppHandle> app_;  // while taking hand-offs; main thread only
};

}  // namespace platform::ext
