#include "platform/ext/autostart.hpp"

namespace platform::ext {

Autostart::Autostart(std::vector<std::string> args, std::optional<std::string> app_name)
    : args_(std::move(args)), app_name_(std::move(app_name)) {}

Result<InitOutcome> Autostart::init(const AppHandle&) { return InitOutcome::proceed(); }

Result<bool> Autostart::is_enabled() const { return fail("launch at login is not available yet"); }
Result<void> Autostart::enable() const { return fail("launch at login is not available yet"); }
Result<void> Autostart::disable() const { return fail("launch at login is not available yet"); }

}  // namespace platform::ext
