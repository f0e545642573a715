#include "orvane/push_to_talk.hpp"

#include "orvane/bridge.hpp"
#include "orvane/main_window.hpp"

namespace orvane {

void PushToTalk::on_event(const platform::AppHandle& app, const platform::ext::Shortcut& shortcut,
                          platform::ext::ShortcutState state) {
    if (!(shortcut == kPushToTalkShortcut)) return;
    bool pressed = state == platform::ext::ShortcutState::pressed;
    if (active_.exchange(pressed) == pressed) return;  // the page already has this state
    // The state follows the keys even when there is no window to tell.
    auto window = app.window(kMainWindowLabel);
    if (!window) return;
    platform::drop_error(window->eval(push_to_talk_call(pressed)));
}

PushToTalk& push_to_talk() {
    static PushToTalk instance;
    return instance;
}

}  // namespace orvane
