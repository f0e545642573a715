#pragma once
// System-wide keyboard shortcuts, reported as pressed and released.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/app.hpp"

namespace platform::ext {

enum Modifier : std::uint8_t {
    kShift = 1 << 0,
    kControl = 1 << 1,
    kAlt = 1 << 2,
    kSuper = 1 << 3,
};

// Key codes named as in the UI Events standard; only what the application uses.
enum class KeyCode : std::uint8_t { key_p };

struct Shortcut {
    std::uint8_t modifiers = 0;
    KeyCode code = KeyCode::key_p;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

enum class ShortcutState { pressed, released };

// Called with pressed on the main thread and with released on a watcher thread.
using ShortcutHandler = std::function<void(const AppHandle& app, const Shortcut& shortcut, ShortcutState state)>;

class GlobalShortcut final : public Extension {
public:
    static constexpr std::string_view kKey = "global-shortcut";

    GlobalShortcut(std::vector<Shortcut> shortcuts, ShortcutHandler handler);

    std::string_view key() const override { return kKey; }
    Result<InitOutcome> init(const AppHandle& app) override;

    // Main thread. A combination another program holds is refused with an error.
    Result<void> register_shortcut(const Shortcut& shortcut);

private:
    std::vector<Shortcut> shortcuts_;
    ShortcutHandler handler_;
};

}  // namespace platform::ext
