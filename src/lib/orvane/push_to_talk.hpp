#pragma once
// Push-to-talk: Alt+Shift+P held anywhere tells the page, once per change of state.

#include <atomic>

#include "platform/app.hpp"
#include "platform/ext/global_shortcut.hpp"

namespace orvane {

inline constexpr platform::ext::Shortcut kPushToTalkShortcut{platform::ext::kAlt | platform::ext::kShift,
                                                            platform::ext::KeyCode::key_p};

// Whether the page was last told that push-to-talk is active. Pressed arrives on the main
// thread and Released on the extension's watcher thread, so the state is one atomic that every
// event changes with a single exchange: each change sends exactly one call, a repeat none.
class PushToTalk {
public:
    void on_event(const platform::AppHandle& app, const platform::ext::Shortcut& shortcut,
                  platform::ext::ShortcutState state);
    bool active() const noexcept { return active_.load(); }

private:
    std::atomic<bool> active_{false};
};

// The process's one push-to-talk state.
PushToTalk& push_to_talk();

}  // namespace orvane
