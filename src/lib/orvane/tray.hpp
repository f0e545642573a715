#pragma once
// The notification-area icon and its menu: the user's way back to the hidden window.

#include <string_view>

#include "platform/app.hpp"
#include "platform/menu.hpp"
#include "platform/tray.hpp"

namespace orvane {

inline constexpr std::string_view kShowItem = "show";
inline constexpr std::string_view kToggleMuteItem = "toggle_mute";
inline constexpr std::string_view kAutostartItem = "autostart";
inline constexpr std::string_view kQuitItem = "quit";

// Builds the menu and the icon; the application keeps both until it exits.
platform::Result<void> build_tray(const platform::AppHandle& app);

// Show, leave the minimised state, take the focus: every step runs, every error is dropped.
void show_main_window(const platform::AppHandle& app);

void on_tray_menu_event(const platform::AppHandle& app, std::string_view id, const platform::MenuItem& autostart_item);
void on_tray_icon_event(const platform::AppHandle& app, const platform::TrayIconEvent& event);

// Moves launch at login to the opposite of what the system holds now and marks the item.
void toggle_launch_at_login(const platform::AppHandle& app, const platform::MenuItem& autostart_item);

}  // namespace orvane
