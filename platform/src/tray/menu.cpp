#include "platform/menu.hpp"

#include <string_view>

#include "app_state.hpp"
#include "tray/menu_state.hpp"
#include "tray/tray_state.hpp"
#include "url/utf8.hpp"

namespace platform {
namespace {

// Item texts end up in D-Bus strings and native menus, neither of which takes NUL characters
// or ill-formed UTF-8.
Result<void> check_text(std::string_view what, std::string_view text) {
    if (text.find('\0') != std::string_view::npos || !url_detail::is_valid_utf8(text)) {
        return fail("the menu item's " + std::string(what) + " must be UTF-8 text without NUL characters");
    }
    return {};
}

Result<void> check_texts(const std::string& id, const std::string& label,
                         const std::optional<std::string>& accelerator) {
    if (id.empty()) return fail("a menu item needs a non-empty id");
    if (auto checked = check_text("id", id); !checked) return checked;
    if (auto checked = check_text("label", label); !checked) return checked;
    if (accelerator) return check_text("accelerator", *accelerator);
    return {};
}

constexpr const char* kMainThreadOnly = "menu items must be created on the main thread";

}  // namespace

Result<MenuItem> MenuItem::normal(const AppHandle& app, std::string id, std::string label, bool enabled,
                                  std::optional<std::string> accelerator) {
    if (!app.on_main_thread()) return fail(kMainThreadOnly);
    if (auto checked = check_texts(id, label, accelerator); !checked) return std::unexpected(checked.error());
    auto state = std::make_shared<detail::MenuItemState>();
    state->app = app.state_;
    state->kind = MenuItemKind::normal;
    state->id = std::move(id);
    state->label = std::move(label);
    state->accelerator = std::move(accelerator);
    state->enabled = enabled;
    return MenuItem(std::move(state));
}

Result<MenuItem> MenuItem::check(const AppHandle& app, std::string id, std::string label, bool enabled, bool checked,
                                 std::optional<std::string> accelerator) {
    auto item = normal(app, std::move(id), std::move(label), enabled, std::move(accelerator));
    if (!item) return item;
    item->state_->kind = MenuItemKind::check;
    item->state_->checked = checked;
    return item;
}

Result<MenuItem> MenuItem::separator(const AppHandle& app) {
    if (!app.on_main_thread()) return fail(kMainThreadOnly);
    auto state = std::make_shared<detail::MenuItemState>();
    state->app = app.state_;
    state->kind = MenuItemKind::separator;
    return MenuItem(std::move(state));
}

const std::string& MenuItem::id() const noexcept { return state_->id; }
const std::string& MenuItem::label() const noexcept { return state_->label; }
const std::optional<std::string>& MenuItem::accelerator() const noexcept { return state_->accelerator; }
MenuItemKind MenuItem::kind() const noexcept { return state_->kind; }
bool MenuItem::enabled() const noexcept { return state_->enabled; }
bool MenuItem::is_checked() const noexcept { return state_->checked; }

Result<void> MenuItem::set_checked(bool checked) const {
    auto app = state_->app.lock();
    if (!app || std::this_thread::get_id() != app->main_thread) {
        return fail("menu items must be changed on the main thread of a running application");
    }
    if (state_->kind != MenuItemKind::check) return fail("menu item '" + state_->id + "' has no check mark");
    if (state_->checked == checked) return {};
    state_->checked = checked;
    detail::show_mark(*app, *this);
    return {};
}

Result<Menu> Menu::with_items(const AppHandle& app, std::vector<MenuItem> items) {
    if (!app.on_main_thread()) return fail("menus must be created on the main thread");
    for (const auto& item : items) {
        if (item.state_->app.lock() != app.state_) return fail("menu item '" + item.id() + "' belongs to another application");
    }
    auto state = std::make_shared<detail::MenuState>();
    state->app = app.state_;
    state->items = std::move(items);
    return Menu(std::move(state));
}

const std::vector<MenuItem>& Menu::items() const noexcept { return state_->items; }

}  // namespace platform
