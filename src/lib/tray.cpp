#include "orvane/tray.hpp"

#include "orvane/bridge.hpp"
#include "orvane/main_window.hpp"
#include "platform/ext/autostart.hpp"

namespace orvane {
namespace {

// An error or a missing extension reads as off.
bool launch_at_login_is_on(const platform::AppHandle& app) {
    auto* autostart = app.extension<platform::ext::Autostart>();
    if (!autostart) return false;
    auto enabled = autostart->is_enabled();
    return enabled && *enabled;
}

}  // namespace

void show_main_window(const platform::AppHandle& app) {
    auto window = app.window(kMainWindowLabel);
    if (!window) return;
    platform::drop_error(window->show());
    platform::drop_error(window->unminimize());
    platform::drop_error(window->set_focus());
}

void toggle_launch_at_login(const platform::AppHandle& app, const platform::MenuItem& autostart_item) {
    auto* autostart = app.extension<platform::ext::Autostart>();
    if (!autostart) return;
    // After a failed change the menu has flipped the mark although nothing changed: it shows
    // what the store really holds instead (read again; an error reads as off).
    auto state = autostart->toggle();
    platform::drop_error(autostart_item.set_checked(state ? *state : launch_at_login_is_on(app)));
}

void on_tray_menu_event(const platform::AppHandle& app, std::string_view id, const platform::MenuItem& autostart_item) {
    if (id == kShowItem) {
        show_main_window(app);
    } else if (id == kToggleMuteItem) {
        // The page is told without showing or focusing the window.
        if (auto window = app.window(kMainWindowLabel)) platform::drop_error(window->eval(std::string(kToggleMuteCall)));
    } else if (id == kAutostartItem) {
        toggle_launch_at_login(app, autostart_item);
    } else if (id == kQuitItem) {
        app.exit(0);
    }
}

void on_tray_icon_event(const platform::AppHandle& app, const platform::TrayIconEvent& event) {
    using platform::TrayIconEvent;
    if (event.kind == TrayIconEvent::Kind::click && event.button == platform::MouseButton::left &&
        event.button_state == platform::MouseButtonState::up) {
        show_main_window(app);
    }
}

platform::Result<void> build_tray(const platform::AppHandle& app) {
    using platform::MenuItem;
    auto show = MenuItem::normal(app, std::string(kShowItem), "Show Orvane", true, std::nullopt);
    if (!show) return std::unexpected(show.error());
    auto toggle_mute = MenuItem::normal(app, std::string(kToggleMuteItem), "Toggle Mute", true, std::nullopt);
    if (!toggle_mute) return std::unexpected(toggle_mute.error());
    auto autostart = MenuItem::check(app, std::string(kAutostartItem), "Start on Login", true,
                                     launch_at_login_is_on(app), std::nullopt);
    if (!autostart) return std::unexpected(autostart.error());
    auto quit = MenuItem::normal(app, std::string(kQuitItem), "Quit", true, std::nullopt);
    if (!quit) return std::unexpected(quit.error());
    auto separator = MenuItem::separator(app);
    if (!separator) return std::unexpected(separator.error());
    auto menu = platform::Menu::with_items(app, {*show, *toggle_mute, *autostart, *separator, *quit});
    if (!menu) return std::unexpected(menu.error());

    const auto& icon = app.context().default_window_icon;
    if (icon.rgba.empty()) return platform::fail("the application has no default window icon");
    auto tray = platform::TrayIconBuilder(icon)
                    .menu(std::move(*menu))
                    .menu_on_left_click(false)
                    .on_menu_event([autostart_item = *autostart](const platform::AppHandle& handle, const std::string& id) {
                        on_tray_menu_event(handle, id, autostart_item);
                    })
                    .on_tray_icon_event([app](const platform::TrayIcon&, const platform::TrayIconEvent& event) {
                        on_tray_icon_event(app, event);
                    })
                    .build(app);
    if (!tray) return std::unexpected(tray.error());
    return {};
}

}  // namespace orvane
