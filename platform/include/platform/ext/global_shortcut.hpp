#pragma once
// System-wide keyboard shortcuts, reported as pressed and released.
//
// A press is reported once, on the main thread, however long the combination is held. Then a
// short-lived watcher thread checks the shortcut's key (the key alone, not the modifiers) every
// 50 ms and reports the release on that thread once the key is up.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.hpp"

namespace platform::ext {

enum Modifier : std::uint8_t {
    kShift = 1 << 0,
    kControl = 1 << 1,
    kAlt = 1 << 2,
    kSuper = 1 << 3,
};
inline constexpr std::uint8_t kAllModifiers = kShift | kControl | kAlt | kSuper;

// Key codes named as in the UI Events standard; only what the application uses.
enum class KeyCode : std::uint8_t { key_p };

struct Shortcut {
    std::uint8_t modifiers = 0;  // Modifier bits; the combination needs exactly these
    KeyCode code = KeyCode::key_p;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// "Ctrl+Alt+Shift+Super+P" style, for messages.
std::string describe(const Shortcut& shortcut);

enum class ShortcutState { pressed, released };

// Called with pressed on the main thread and with released on a watcher thread, while the
// extension holds its shortcut-table lock: a handler must not register shortcuts.
using ShortcutHandler = std::function<void(const AppHandle& app, const Shortcut& shortcut, ShortcutState state)>;

// --- The extension --------------------------------------------------------------------------

class HotkeySource;  // system-wide key grabs (one adapter per OS)
class KeyProbe;      // a look at one key, for a watcher thread

class GlobalShortcut final : public Extension {
public:
    static constexpr std::string_view kKey = "global-shortcut";

    // `shortcuts` are registered during init; an error there fails the build.
    GlobalShortcut(std::vector<Shortcut> shortcuts, ShortcutHandler handler);
    GlobalShortcut(std::vector<Shortcut> shortcuts, ShortcutHandler handler, std::unique_ptr<HotkeySource> source);
    ~GlobalShortcut() override;
    GlobalShortcut(const GlobalShortcut&) = delete;
    GlobalShortcut& operator=(const GlobalShortcut&) = delete;

    std::string_view key() const override { return kKey; }
    Result<InitOutcome> init(const AppHandle& app) override;
    // Stops the watchers without reporting their releases: the application is going away.
    void on_exit(const AppHandle& app) override;

    // Main thread, after init. A combination another program holds, one already registered
    // here, or one that names unknown modifiers or keys is refused with an error.
    Result<void> register_shortcut(const Shortcut& shortcut);

private:
    struct Entry {
        std::uint32_t id = 0;
        Shortcut shortcut;
        bool watching = false;       // a press was reported and its release was not (yet)
        bool pressed_again = false;  // a press arrived while watching: look at the key again
        std::jthread watcher;
    };

    void on_press(std::uint32_t id);
    void on_release(std::uint32_t id);
    void start_watcher(Entry& entry);  // table lock held
    void watch(std::stop_token stop, std::uint32_t id, std::unique_ptr<KeyProbe> probe);
    void deliver_release(Entry& entry);  // table lock held
    Entry* find(std::uint32_t id);       // table lock held
    void stop_watchers();

    ShortcutHandler handler_;
    std::vector<Shortcut> initial_shortcuts_;
    std::optional<AppHandle> app_;  // from init to on_exit; the handle owns the application

    std::mutex table_mutex_;
    std::condition_variable_any stop_wakeup_;
    std::vector<std::unique_ptr<Entry>> entries_;  // stable addresses for the watchers
    bool stopped_ = false;

    // Last, so that it goes first: its press handler points back here.
    std::unique_ptr<HotkeySource> source_;
};

}  // namespace platform::ext
