#include "orvane/handlers.hpp"
#include "orvane/main_window.hpp"

namespace orvane {

void on_handoff(const platform::AppHandle& app, std::vector<std::string>, std::string) {
    // The arguments and working directory of the second launch are deliberately unread.
    auto window = app.window(kMainWindowLabel);
    if (!window) return;
    // Unlike the tray's show action, a hand-off never makes a hidden window visible.
    platform::drop_error(window->unminimize());
    platform::drop_error(window->set_focus());
}

}  // namespace orvane
