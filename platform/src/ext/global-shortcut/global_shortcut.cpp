#include "platform/ext/global_shortcut.hpp"

namespace platform::ext {

GlobalShortcut::GlobalShortcut(std::vector<Shortcut> shortcuts, ShortcutHandler handler)
    : shortcuts_(std::move(shortcuts)), handler_(std::move(handler)) {}

Result<InitOutcome> GlobalShortcut::init(const AppHandle&) { return InitOutcome::proceed(); }

Result<void> GlobalShortcut::register_shortcut(const Shortcut& shortcut) {
    shortcuts_.push_back(shortcut);
    return {};
}

}  // namespace platform::ext
