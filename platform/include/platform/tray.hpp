#pragma once
// The application's icon in the desktop's notification area (tray), with its menu.
//
// The application owns every icon it built: the icon stays after the caller drops its handle
// and is removed when the application exits. Menu and icon events reach their handlers on the
// main thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/context.hpp"
#include "platform/menu.hpp"
#include "platform/result.hpp"

namespace platform {

namespace detail {
struct TrayState;
}

class AppHandle;

enum class MouseButton { left, right, middle };
enum class MouseButtonState { down, up };

// A button going down is a click with state down, and coming up a click with state up. The
// second press of a double click is a double_click; its release is again a click with state up.
struct TrayIconEvent {
    enum class Kind { click, double_click, enter, move, leave };

    Kind kind = Kind::move;
    MouseButton button = MouseButton::left;               // click and double_click
    MouseButtonState button_state = MouseButtonState::up;  // click
    std::int32_t x = 0;  // where the pointer was, in screen pixels, as far as the desktop says
    std::int32_t y = 0;

    static TrayIconEvent click(MouseButton button, MouseButtonState state, std::int32_t x = 0, std::int32_t y = 0) {
        return {Kind::click, button, state, x, y};
    }

    friend bool operator==(const TrayIconEvent&, const TrayIconEvent&) = default;
};

// A weak handle: once the application has exited the icon is gone.
class TrayIcon {
public:
    // The identifier the facility gave the icon (the desktop may use it to remember settings).
    const std::string& id() const noexcept { return id_; }
    // Main thread only. Whether a tray host currently shows the icon; false once it is gone.
    bool is_hosted() const;

private:
    friend class TrayIconBuilder;
    friend struct detail::TrayState;
    TrayIcon(std::string id, std::weak_ptr<detail::TrayState> state) : id_(std::move(id)), state_(std::move(state)) {}

    std::string id_;
    std::weak_ptr<detail::TrayState> state_;
};

using MenuEventHandler = std::function<void(const AppHandle&, const std::string& id)>;
using TrayIconEventHandler = std::function<void(const TrayIcon&, const TrayIconEvent&)>;

class TrayIconBuilder {
public:
    // The pixels are copied: `image` may point at data that does not outlive the call.
    explicit TrayIconBuilder(Icon image);

    TrayIconBuilder& menu(Menu menu);
    // Whether the menu also opens on a left click (it always opens on a right click).
    TrayIconBuilder& menu_on_left_click(bool enabled);
    // Called with the id of the item the user selected in this icon's menu. A check item's mark
    // has already flipped when the handler runs.
    TrayIconBuilder& on_menu_event(MenuEventHandler handler);
    TrayIconBuilder& on_tray_icon_event(TrayIconEventHandler handler);

    // Main thread only. Fails on an empty or inconsistent image, a menu of another application,
    // an application that has exited, or when the backend cannot create the icon.
    Result<TrayIcon> build(const AppHandle& app);

private:
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::size_t image_bytes_ = 0;
    std::vector<std::uint8_t> rgba_;  // copied only when it holds width x height pixels
    std::optional<Menu> menu_;
    bool menu_on_left_click_ = true;
    MenuEventHandler on_menu_event_;
    TrayIconEventHandler on_tray_icon_event_;
};

}  // namespace platform
