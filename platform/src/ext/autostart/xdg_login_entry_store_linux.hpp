#pragma once
// The login entry as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<name>.desktop.
// Its approval is the entry's own switch: Hidden=true or X-GNOME-Autostart-enabled=false turn
// it off, and approving rewrites the entry switched on.

#include <memory>
#include <string>

#include "login_entry_store.hpp"

namespace platform::ext {

// The store under `config_home` (the folder that holds "autostart"). An error here makes every
// operation fail with it (no folder to look in).
std::unique_ptr<LoginEntryStore> make_xdg_login_entry_store(Result<std::string> config_home);

// $XDG_CONFIG_HOME when it names an absolute path, otherwise $HOME/.config.
Result<std::string> user_config_home();

}  // namespace platform::ext
