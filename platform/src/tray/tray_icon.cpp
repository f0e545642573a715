#include "platform/tray.hpp"

#include <algorithm>

#include "app_state.hpp"
#include "tray/menu_state.hpp"
#include "tray/tray_state.hpp"

namespace platform {
namespace {

// Tray icons are small; a bigger image is a mistake, and it would not fit the messages that
// carry it to a tray host.
constexpr std::uint32_t kMaxIconSide = 1024;

std::string tray_id(const AppContext& context, std::size_t number) {
    const auto& identifier = context.config.package.identifier;
    std::string id = identifier.empty() ? "tray" : identifier;
    if (number > 1) {
        id += '-';
        id += std::to_string(number);
    }
    return id;
}

std::vector<detail::TrayMenuEntry> menu_entries(const std::optional<Menu>& menu) {
    std::vector<detail::TrayMenuEntry> entries;
    if (!menu) return entries;
    for (const auto& item : menu->items()) {
        entries.push_back({item.id(), item.kind(), item.label(), item.enabled(), item.is_checked()});
    }
    return entries;
}

}  // namespace

namespace detail {

void TrayState::item_selected(std::size_t index) {
    if (!menu || index >= menu->items().size()) return;
    const MenuItem item = menu->items()[index];
    if (item.kind() == MenuItemKind::separator || !item.enabled()) return;
    auto state = app.lock();
    if (!state) return;
    // The mark flips before the handler runs, so the handler sees the state the user chose.
    // On the main thread of a live application this cannot fail.
    if (item.kind() == MenuItemKind::check) drop_error(item.set_checked(!item.is_checked()));
    if (on_menu_event) on_menu_event(state->handle(), item.id());
}

void TrayState::icon_event(const TrayIconEvent& event) {
    if (on_icon_event) on_icon_event(handle(), event);
}

void show_mark(AppState& app, const MenuItem& item) {
    for (const auto& tray : app.tray_icons) {
        if (!tray->menu || !tray->impl) continue;
        const auto& items = tray->menu->items();
        for (std::size_t index = 0; index < items.size(); ++index) {
            if (items[index] == item) tray->impl->set_checked(index, item.is_checked());
        }
    }
}

}  // namespace detail

bool TrayIcon::is_hosted() const {
    auto tray = state_.lock();
    if (!tray || !tray->impl) return false;
    auto app = tray->app.lock();
    if (!app || std::this_thread::get_id() != app->main_thread) return false;
    return tray->impl->is_hosted();
}

bool AppHandle::tray_icons_hosted() const {
    if (!on_main_thread()) return false;
    return std::ranges::any_of(state_->tray_icons,
                               [](const auto& tray) { return tray->impl && tray->impl->is_hosted(); });
}

TrayIconBuilder::TrayIconBuilder(Icon image) : width_(image.width), height_(image.height) {
    image_bytes_ = image.rgba.size();
    if (image_bytes_ == std::uint64_t{width_} * height_ * 4) rgba_.assign(image.rgba.begin(), image.rgba.end());
}

TrayIconBuilder& TrayIconBuilder::menu(Menu menu) {
    menu_ = std::move(menu);
    return *this;
}

TrayIconBuilder& TrayIconBuilder::menu_on_left_click(bool enabled) {
    menu_on_left_click_ = enabled;
    return *this;
}

TrayIconBuilder& TrayIconBuilder::on_menu_event(MenuEventHandler handler) {
    on_menu_event_ = std::move(handler);
    return *this;
}

TrayIconBuilder& TrayIconBuilder::on_tray_icon_event(TrayIconEventHandler handler) {
    on_tray_icon_event_ = std::move(handler);
    return *this;
}

Result<TrayIcon> TrayIconBuilder::build(const AppHandle& app) {
    auto& state = app.state_;
    if (!app.on_main_thread()) return fail("tray icons must be built on the main thread");
    if (state->exit_cleanup_done) return fail("the application has exited");
    if (width_ == 0 || height_ == 0) return fail("the tray icon's image is empty");
    if (width_ > kMaxIconSide || height_ > kMaxIconSide) {
        return fail("the tray icon's image is larger than " + std::to_string(kMaxIconSide) + " x " +
                    std::to_string(kMaxIconSide) + " pixels");
    }
    if (rgba_.size() != std::size_t{width_} * height_ * 4) {
        return fail("the tray icon's image has " + std::to_string(image_bytes_) + " bytes where " +
                    std::to_string(width_) + " x " + std::to_string(height_) + " RGBA pixels need " +
                    std::to_string(std::size_t{width_} * height_ * 4));
    }
    if (menu_ && menu_->state_->app.lock() != state) return fail("the tray icon's menu belongs to another application");

    auto tray = std::make_shared<detail::TrayState>();
    tray->id = tray_id(state->context, ++state->tray_icons_built);
    tray->app = state;
    tray->menu = menu_;
    tray->on_menu_event = on_menu_event_;
    tray->on_icon_event = on_tray_icon_event_;

    detail::TrayOptions options;
    options.id = tray->id;
    options.width = width_;
    options.height = height_;
    options.rgba = rgba_;
    options.menu = menu_entries(menu_);
    options.menu_on_left_click = menu_on_left_click_;

    std::weak_ptr<detail::TrayState> weak = tray;
    detail::TraySink sink;
    sink.item_selected = [weak](std::size_t index) {
        if (auto alive = weak.lock()) alive->item_selected(index);
    };
    sink.icon_event = [weak](const TrayIconEvent& event) {
        if (auto alive = weak.lock()) alive->icon_event(event);
    };
    auto impl = state->runtime->create_tray(options, std::move(sink));
    if (!impl) return std::unexpected(impl.error());
    tray->impl = std::move(*impl);
    state->tray_icons.push_back(tray);
    return tray->handle();
}

}  // namespace platform
