#pragma once
// A tray icon as the application owns it: its menu, its handlers and the backend's icon.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/tray.hpp"
#include "runtime.hpp"

namespace platform::detail {

struct AppState;

struct TrayState : std::enable_shared_from_this<TrayState> {
    std::string id;
    std::weak_ptr<AppState> app;
    std::optional<Menu> menu;
    MenuEventHandler on_menu_event;
    TrayIconEventHandler on_icon_event;
    // Last, so that it goes first: the icon leaves the notification area before the handlers
    // it could call are released.
    std::unique_ptr<TrayImpl> impl;

    TrayIcon handle() { return TrayIcon(id, weak_from_this()); }

    // From the backend, on the main thread.
    void item_selected(std::size_t index);
    void icon_event(const TrayIconEvent& event);
};

// Shows a check item's current mark in every tray icon whose menu holds it.
void show_mark(AppState& app, const MenuItem& item);

}  // namespace platform::detail
