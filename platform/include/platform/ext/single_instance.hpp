#pragma once
// One instance per user: a later launch hands its arguments and working directory to the
// running instance and ends with status 0.

#include <functional>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace platform::ext {

using HandoffCallback =
    std::function<void(const AppHandle& app, std::vector<std::string> args, std::string cwd)>;

class SingleInstance final : public Extension {
public:
    static constexpr std::string_view kKey = "single-instance";

    explicit SingleInstance(HandoffCallback on_handoff);

    std::string_view key() const override { return kKey; }
    Result<InitOutcome> init(const AppHandle& app) override;
    void on_exit(const AppHandle& app) override;

private:
    HandoffCallback on_handoff_;
};

}  // namespace platform::ext
