#include "orvane/handlers.hpp"
#include "orvane/main_window.hpp"
#include "orvane/push_to_talk.hpp"
#include "orvane/tray.hpp"
#include "platform/ext/global_shortcut.hpp"

namespace orvane {

// The window first, then the push-to-talk shortcut, then the tray: an error at any step ends
// the process before the next.
platform::Result<void> setup(const platform::AppHandle& app) {
    if (auto built = build_main_window(app); !built) return built;

    auto* shortcuts = app.extension<platform::ext::GlobalShortcut>();
    if (!shortcuts) return platform::fail("the global-shortcut extension is not registered");
    if (auto registered = shortcuts->register_shortcut(kPushToTalkShortcut); !registered) return registered;

    return build_tray(app);
}

}  // namespace orvane
