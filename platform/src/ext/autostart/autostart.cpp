#include "platform/ext/autostart.hpp"

#include "autostart_rules.hpp"
#include "login_entry_store.hpp"

namespace platform::ext {

Autostart::Autostart(std::vector<std::string> args, std::optional<std::string> app_name)
    : Autostart(std::move(args), std::move(app_name), make_system_login_entry_store()) {}

Autostart::Autostart(std::vector<std::string> args, std::optional<std::string> app_name,
                     std::unique_ptr<LoginEntryStore> store)
    : args_(std::move(args)),
      app_name_(std::move(app_name)),
      store_(std::move(store)),
      executable_(fail("launch at login: not initialised")) {}

Autostart::~Autostart() = default;

Result<InitOutcome> Autostart::init(const AppHandle& app) {
    name_ = app_name_ ? *app_name_ : app.config().package.product_name;
    // A program whose path cannot be found can still be asked about its entry; only enabling
    // needs the path, and reports why it is missing.
    executable_ = current_executable_path();
    return InitOutcome::proceed();
}

Result<void> Autostart::ready() const {
    if (!store_) return fail("launch at login: no place to keep the entry");
    if (name_.empty()) return fail("launch at login: the entry has no name");
    return {};
}

Result<bool> Autostart::is_enabled() const {
    if (auto ok = ready(); !ok) return std::unexpected(ok.error());
    return query_login_entry(*store_, name_);
}

Result<void> Autostart::enable() const {
    if (auto ok = ready(); !ok) return ok;
    if (!executable_) return std::unexpected(executable_.error());
    return enable_login_entry(*store_, name_, LaunchCommand{*executable_, args_});
}

Result<void> Autostart::disable() const {
    if (auto ok = ready(); !ok) return ok;
    return disable_login_entry(*store_, name_);
}

Result<bool> Autostart::toggle() const {
    if (auto ok = ready(); !ok) return std::unexpected(ok.error());
    if (!executable_) {
        // Without the program's path the entry can still be switched off, just not on.
        auto on = is_enabled();
        if (!on || !*on) return std::unexpected(executable_.error());
        if (auto off = disable(); !off) return std::unexpected(off.error());
        return false;
    }
    return toggle_login_entry(*store_, name_, LaunchCommand{*executable_, args_});
}

}  // namespace platform::ext
