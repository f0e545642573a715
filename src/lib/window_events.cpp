#include "orvane/handlers.hpp"

namespace orvane {

void on_window_event(const platform::Window& window, platform::WindowEvent& event) {
    if (event.kind() != platform::WindowEvent::Kind::close_requested) return;
    // The shell lives in the tray: closing only hides, whatever the window.
    platform::drop_error(window.hide());
    event.prevent_close();
}

}  // namespace orvane
