#include "orvane/handlers.hpp"
#include "orvane/push_to_talk.hpp"

namespace orvane {

void on_shortcut(const platform::AppHandle& app, const platform::ext::Shortcut& shortcut,
                 platform::ext::ShortcutState state) {
    push_to_talk().on_event(app, shortcut, state);
}

}  // namespace orvane
