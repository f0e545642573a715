#pragma once
// What a menu item and a menu handle share.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/menu.hpp"

namespace platform::detail {

struct AppState;

struct MenuItemState {
    std::weak_ptr<AppState> app;  // weak: the application's tray holds its items, not the reverse
    MenuItemKind kind = MenuItemKind::normal;
    std::string id;
    std::string label;
    std::optional<std::string> accelerator;
    bool enabled = true;
    bool checked = false;
};

struct MenuState {
    std::weak_ptr<AppState> app;
    std::vector<MenuItem> items;
};

}  // namespace platform::detail
