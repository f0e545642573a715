#pragma once
// Menu items and menus for the application's tray icon.
//
// Items are shared, reference-counted handles: a menu holds its items, and a handler may hold
// one item to change its mark later; the item lives as long as its last holder. Items and
// menus are created and changed on the main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace platform {

namespace detail {
struct MenuItemState;
struct MenuState;
}  // namespace detail

class AppHandle;

enum class MenuItemKind { normal, check, separator };

class MenuItem {
public:
    // `id` is what the menu-event handler receives when the user selects the item; it must be
    // non-empty. Texts must be UTF-8 without NUL characters. The accelerator is kept with the
    // item for backends whose menus show one.
    static Result<MenuItem> normal(const AppHandle& app, std::string id, std::string label, bool enabled,
                                   std::optional<std::string> accelerator);
    static Result<MenuItem> check(const AppHandle& app, std::string id, std::string label, bool enabled, bool checked,
                                  std::optional<std::string> accelerator);
    static Result<MenuItem> separator(const AppHandle& app);

    const std::string& id() const noexcept;  // "" for a separator
    const std::string& label() const noexcept;
    const std::optional<std::string>& accelerator() const noexcept;
    MenuItemKind kind() const noexcept;
    bool enabled() const noexcept;
    bool is_checked() const noexcept;  // false for anything but a checked check item

    // Main thread only; check items only. Every tray icon showing the item shows the new mark.
    Result<void> set_checked(bool checked) const;

    friend bool operator==(const MenuItem&, const MenuItem&) = default;  // the same item

private:
    friend class Menu;
    explicit MenuItem(std::shared_ptr<detail::MenuItemState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::MenuItemState> state_;
};

// An ordered, fixed list of items. Copies share the same items.
class Menu {
public:
    // Main thread only; every item must belong to the same application.
    static Result<Menu> with_items(const AppHandle& app, std::vector<MenuItem> items);

    const std::vector<MenuItem>& items() const noexcept;

private:
    friend class TrayIconBuilder;
    explicit Menu(std::shared_ptr<const detail::MenuState> state) : state_(std::move(state)) {}
    std::shared_ptr<const detail::MenuState> state_;
};

}  // namespace platform
