#pragma once
// Launch at login for the current user.

#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace platform::ext {

class Autostart final : public Extension {
public:
    static constexpr std::string_view kKey = "autostart";

    // `args` are extra launch arguments; `app_name` overrides the product name as the entry's name.
    Autostart(std::vector<std::string> args, std::optional<std::string> app_name);

    std::string_view key() const override { return kKey; }
    Result<InitOutcome> init(const AppHandle& app) override;

    Result<bool> is_enabled() const;
    Result<void> enable() const;
    Result<void> disable() const;

private:
    std::vector<std::string> args_;
    std::optional<std::string> app_name_;
};

}  // namespace platform::ext
