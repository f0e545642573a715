#pragma once
// Launch at login for the current user.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace platform::ext {

class LoginEntryStore;  // where the entry and its approval live (one adapter per OS)

class Autostart final : public Extension {
public:
    static constexpr std::string_view kKey = "autostart";

    // `args` are extra launch arguments; `app_name` overrides the product name as the entry's
    // name. Uses this system's store for the current user.
    Autostart(std::vector<std::string> args, std::optional<std::string> app_name);
    Autostart(std::vector<std::string> args, std::optional<std::string> app_name, std::unique_ptr<LoginEntryStore> store);
    ~Autostart() override;

    std::string_view key() const override { return kKey; }
    // Takes the entry's name from the configuration and the running program's path.
    Result<InitOutcome> init(const AppHandle& app) override;

    // On when the entry exists and the user has not switched it off. The state is read anew
    // each time: other programs may change it.
    Result<bool> is_enabled() const;
    // Writes the entry for the running program and approves it.
    Result<void> enable() const;
    // Removes the entry; an error also when there is none.
    Result<void> disable() const;
    // Moves the entry to the opposite of what is stored now (a failed query counts as off) and
    // returns the new state; on an error nothing the caller shows should change.
    Result<bool> toggle() const;

private:
    Result<void> ready() const;

    std::vector<std::string> args_;
    std::optional<std::string> app_name_;
    std::unique_ptr<LoginEntryStore> store_;
    std::string name_;               // set by init
    Result<std::string> executable_;  // set by init
};

}  // namespace platform::ext
