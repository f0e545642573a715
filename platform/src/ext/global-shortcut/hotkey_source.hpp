#pragma once
// The OS facility behind the global-shortcut extension: system-wide key grabs and a look at one
// key. Linux: the desktop portal's global shortcuts where the desktop offers them, X11 grabs
// otherwise; Windows: RegisterHotKey; tests use an in-memory one.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ext/global_shortcut.hpp"
#include "platform/result.hpp"

namespace platform::ext {

// Whether one key is down right now. Used on one watcher thread only, which may open a
// connection of its own on the first call.
class KeyProbe {
public:
    virtual ~KeyProbe() = default;
    virtual Result<bool> is_down() = 0;
};

// System-wide key grabs. Every method runs on the main thread; presses are reported there too.
class HotkeySource {
public:
    // Reports one press per physical press of a grabbed combination (auto-repeat filtered
    // where the system allows), with the id the combination was grabbed under.
    using PressHandler = std::function<void(std::uint32_t id)>;
    // Reports the end of a press, where the system tells (see reports_releases()).
    using ReleaseHandler = std::function<void(std::uint32_t id)>;

    virtual ~HotkeySource() = default;
    // Set once, before the first grab.
    virtual void set_press_handler(PressHandler handler) = 0;
    virtual void set_release_handler(ReleaseHandler) {}
    // Whether releases come from the system (then nothing needs to watch the key). Known after
    // the first successful grab.
    virtual bool reports_releases() const { return false; }
    // A combination that another program holds is refused with an error.
    virtual Result<void> grab(std::uint32_t id, const Shortcut& shortcut) = 0;
    // At exit: gives back what was taken from the system; nothing is reported afterwards.
    virtual void release() {}
    // A probe for `key`, handed to a watcher thread.
    virtual Result<std::unique_ptr<KeyProbe>> key_probe(KeyCode key) = 0;
};

// This system's source (one adapter file per OS). Touches nothing until the first grab.
std::unique_ptr<HotkeySource> make_system_hotkey_source();

}  // namespace platform::ext
