// Linux: the desktop portal's global shortcuts where the desktop offers them (a Wayland
// session, where an X11 grab only sees keys while an X client has the focus), X11 grabs
// otherwise. The choice is made at the first grab, so a launch that hands over to the running
// instance never asks the bus.

#include "hotkey_sources_linux.hpp"

namespace platform::ext {
namespace {

class DesktopHotkeySource final : public HotkeySource {
public:
    void set_press_handler(PressHandler handler) override { on_press_ = std::move(handler); }
    void set_release_handler(ReleaseHandler handler) override { on_release_ = std::move(handler); }
    bool reports_releases() const override { return chosen_ && chosen_->reports_releases(); }

    Result<void> grab(std::uint32_t id, const Shortcut& shortcut) override {
        if (!chosen_) {
            if (auto chosen = choose(); !chosen) return chosen;
            chosen_->set_press_handler(on_press_);
            chosen_->set_release_handler(on_release_);
        }
        return chosen_->grab(id, shortcut);
    }

    void release() override {
        if (chosen_) chosen_->release();
    }

    Result<std::unique_ptr<KeyProbe>> key_probe(KeyCode key) override {
        if (!chosen_) return fail("nothing was registered");
        return chosen_->key_probe(key);
    }

private:
    Result<void> choose() {
        chosen_ = make_portal_hotkey_source();
        if (chosen_) return {};
        auto x11 = connect_x11_hotkey_source();
        if (!x11) return fail(x11.error().message + " (the desktop offers no global shortcuts portal either)");
        chosen_ = std::move(*x11);
        return {};
    }

    PressHandler on_press_;
    ReleaseHandler on_release_;
    std::unique_ptr<HotkeySource> chosen_;
};

}  // namespace

std::unique_ptr<HotkeySource> make_system_hotkey_source() { return std::make_unique<DesktopHotkeySource>(); }

}  // namespace platform::ext
