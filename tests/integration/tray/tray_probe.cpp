// A small application on the real GTK backend that puts up a five-entry tray icon and reports
// on standard output, one line each, what its handlers see. The integration tests drive it over
// D-Bus as a tray host would.
//
//   tray_probe [--exit-after-setup]

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/builder.hpp"
#include "platform/menu.hpp"
#include "platform/tray.hpp"

namespace {

using platform::AppHandle;
using platform::MenuItem;
using platform::Result;

// Flushing after each line lets a test reading the pipe see each event as soon as it happens.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

const char* flag(bool value) { return value ? "1" : "0"; }

// A pattern the tests can recompute: every pixel differs, and alpha is not constant.
std::vector<std::uint8_t> probe_pixels() {
    // The buffer holds 32×32 RGBA at 4 bytes per pixel, 4096 bytes. Pixel x=3, y=2 sits at offset
    // (2*32+3)*4 = 268 and gets R=24, G=16, B=0x40, A=0x83. With x at most 31, red stays at most
    // 248 and alpha stays within 0x80..0x9F.
    std::vector<std::uint8_t> rgba(32 * 32 * 4);
    for (std::size_t y = 0; y < 32; ++y) {
        for (std::size_t x = 0; x < 32; ++x) {
            std::uint8_t* pixel = &rgba[(y * 32 + x) * 4];
            pixel[0] = static_cast<std::uint8_t>(x * 8);
            pixel[1] = static_cast<std::uint8_t>(y * 8);
            pixel[2] = 0x40;
            pixel[3] = static_cast<std::uint8_t>(0x80 + x);
        }
    }
    return rgba;
}

std::string describe(const platform::TrayIconEvent& event) {
    // Both tables are indexed by the enum's underlying value, so their order must match the enums'
    // order.
    static const char* kinds[] = {"click", "double_click", "enter", "move", "leave"};
    static const char* buttons[] = {"left", "right", "middle"};
    // Produces lines such as "click left down 10,20".
    return std::string(kinds[static_cast<int>(event.kind)]) + " " + buttons[static_cast<int>(event.button)] +
           (event.button_state == platform::MouseButtonState::down ? " down " : " up ") + std::to_string(event.x) +
           "," + std::to_string(event.y);
}

// Reports the exit hook, and whether the icon was still there when it ran.
class ExitReporter final : public platform::Extension {
public:
    // The optional is shared with the setup callback, so the exit hook sees whatever icon setup
    // stored.
    explicit ExitReporter(std::shared_ptr<std::optional<platform::TrayIcon>> icon) : icon_(std::move(icon)) {}
    std::string_view key() const override { return "exit-reporter"; }
    Result<platform::InitOutcome> init(const AppHandle&) override { return platform::InitOutcome::proceed(); }
    // Reports hosted=0 when no icon was ever built.
    void on_exit(const AppHandle&) override { say(std::string("exit-hook hosted=") + flag(*icon_ && (*icon_)->is_hosted())); }

private:
    std::shared_ptr<std::optional<platform::TrayIcon>> icon_;
};

Result<void> put_up_tray(const AppHandle& app, bool exit_after_setup, std::optional<platform::TrayIcon>& icon) {
    auto show = MenuItem::normal(app, "show", "Show Orvane", true, std::nullopt);
    // An underscore, which tray hosts would otherwise take for a mnemonic mark.
    auto mute = MenuItem::normal(app, "toggle_mute", "Toggle_Mute", true, std::nullopt);
    auto autostart = MenuItem::check(app, "autostart", "Start on Login", true, true, std::nullopt);
    auto separator = MenuItem::separator(app);
    auto quit = MenuItem::normal(app, "quit", "Quit", true, std::nullopt);
    // If any one item fails, setup fails with a single message.
    if (!show || !mute || !autostart || !separator || !quit) return platform::fail("cannot create the menu items");
    auto menu = platform::Menu::with_items(app, {*show, *mute, *autostart, *separator, *quit});
    if (!menu) return std::unexpected(menu.error());

    const auto pixels = probe_pixels();
    auto built = platform::TrayIconBuilder(platform::Icon{32, 32, pixels})
                     .menu(*menu)
                     .menu_on_left_click(false)
                     .on_menu_event([mark = *autostart](const AppHandle& handle, const std::string& id) {
                         say("menu " + id + " mark=" + flag(mark.is_checked()) +
                             " hosted=" + flag(handle.tray_icons_hosted()));
                         // Choosing "quit" ends the run with status 0, which leads to the
                         // exit-hook and exited lines.
                         if (id == "quit") handle.exit(0);
                     })
                     .on_tray_icon_event([](const platform::TrayIcon&, const platform::TrayIconEvent& event) {
                         say("icon " + describe(event));
                     })
                     .build(app);
    if (!built) return std::unexpected(built.error());
    // The icon is stored in the shared optional so it outlives setup and stays visible to
    // ExitReporter.
    icon = *built;
    say("ready hosted=" + std::string(flag(icon->is_hosted())) + " id=" + icon->id());
    // Exit is requested only after the ready line is printed, so a test still sees ready, then the
    // exit hook.
    if (exit_after_setup) app.exit(0);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // Only the first argument is looked at.
    bool exit_after_setup = argc > 1 && std::strcmp(argv[1], "--exit-after-setup") == 0;
    auto icon = std::make_shared<std::optional<platform::TrayIcon>>();
    platform::AppContext context;
    context.config.package.identifier = "tech.example.probe";
    platform::Builder builder;
    builder.extension(std::make_unique<ExitReporter>(icon));
    // The setup callback and ExitReporter share the same icon slot.
    builder.setup([exit_after_setup, icon](const AppHandle& app) { return put_up_tray(app, exit_after_setup, *icon); });
    auto app = std::move(builder).build(std::move(context));
    if (!app) {
        say("build failed: " + app.error().message);
        return 1;
    }
    int status = app->run({});
    // This is printed after run returns, so it follows the exit-hook line.
    say("exited status=" + std::to_string(status));
    return status;
}
