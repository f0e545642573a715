#include "hotkey_source.hpp"

#include <chrono>
#include <cstdio>
#include <system_error>

namespace platform::ext {
namespace {

// How often a watcher looks at the key: a release reaches the handler at most this late.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

bool known_key(KeyCode code) {
    switch (code) {
        case KeyCode::key_p:
            return true;
    }
    return false;
}

}  // namespace

GlobalShortcut::GlobalShortcut(std::vector<Shortcut> shortcuts, ShortcutHandler handler)
    : GlobalShortcut(std::move(shortcuts), std::move(handler), make_system_hotkey_source()) {}

GlobalShortcut::GlobalShortcut(std::vector<Shortcut> shortcuts, ShortcutHandler handler,
                               std::unique_ptr<HotkeySource> source)
    : handler_(std::move(handler)), initial_shortcuts_(std::move(shortcuts)), source_(std::move(source)) {
    if (source_) {
        source_->set_press_handler([this](std::uint32_t id) { on_press(id); });
        source_->set_release_handler([this](std::uint32_t id) { on_release(id); });
    }
}

GlobalShortcut::~GlobalShortcut() { stop_watchers(); }

Result<InitOutcome> GlobalShortcut::init(const AppHandle& app) {
    app_ = app;
    for (const auto& shortcut : initial_shortcuts_) {
        if (auto registered = register_shortcut(shortcut); !registered) return std::unexpected(registered.error());
    }
    return InitOutcome::proceed();
}

void GlobalShortcut::on_exit(const AppHandle&) {
    stop_watchers();
    if (source_) source_->release();
    app_.reset();  // the handle owns the application, which owns this extension
}

Result<void> GlobalShortcut::register_shortcut(const Shortcut& shortcut) {
    if (!app_) return fail("cannot register a global shortcut before the extension is initialised or after exit");
    if (!app_->on_main_thread()) return fail("global shortcuts can be registered on the main thread only");
    if (unsigned unknown = shortcut.modifiers & ~unsigned{kAllModifiers}; unknown != 0) {
        char bits[8];
        std::snprintf(bits, sizeof bits, "0x%02x", unknown);
        return fail(std::string("cannot register a global shortcut with unknown modifier bits ") + bits);
    }
    if (!known_key(shortcut.code)) {
        return fail("cannot register a global shortcut with the unknown key code " +
                    std::to_string(static_cast<unsigned>(shortcut.code)));
    }
    if (!source_) return fail("cannot register the shortcut " + describe(shortcut) + ": no system shortcut facility");

    // Registration and presses both run on the main thread, so the table cannot change between
    // this check and the insertion below; the lock is for the watchers.
    std::uint32_t id = 0;
    {
        std::lock_guard lock(table_mutex_);
        for (const auto& entry : entries_) {
            if (entry->shortcut == shortcut) {
                return fail("cannot register the shortcut " + describe(shortcut) + ": it is already registered");
            }
        }
        id = static_cast<std::uint32_t>(entries_.size()) + 1;
    }
    if (auto grabbed = source_->grab(id, shortcut); !grabbed) return grabbed;

    auto entry = std::make_unique<Entry>();
    entry->id = id;
    entry->shortcut = shortcut;
    std::lock_guard lock(table_mutex_);
    entries_.push_back(std::move(entry));
    return {};
}

void GlobalShortcut::on_press(std::uint32_t id) {
    std::lock_guard lock(table_mutex_);
    if (stopped_ || !app_) return;
    Entry* entry = find(id);
    if (!entry) return;
    if (entry->watching) {
        // Still held (auto-repeat), or pressed again just after the watcher looked: the watcher
        // looks once more before it reports a release.
        entry->pressed_again = true;
        return;
    }
    handler_(*app_, entry->shortcut, ShortcutState::pressed);
    if (source_->reports_releases()) {
        entry->watching = true;  // the system says when it ends
        return;
    }
    start_watcher(*entry);  // only now, so the press is fully handled before its release
}

void GlobalShortcut::on_release(std::uint32_t id) {
    std::lock_guard lock(table_mutex_);
    if (stopped_ || !app_) return;
    Entry* entry = find(id);
    // A release without a reported press (or a second one) changes nothing.
    if (entry && entry->watching) deliver_release(*entry);
}

void GlobalShortcut::start_watcher(Entry& entry) {
    // The previous watcher reported its release and left the table; it is at most closing its
    // probe, so joining here never waits for this lock.
    if (entry.watcher.joinable()) entry.watcher.join();

    auto probe = source_->key_probe(entry.shortcut.code);
    if (!probe) {
        // The key cannot be watched: end the press at once rather than leave it on for good.
        drop_error(probe);
        deliver_release(entry);
        return;
    }
    entry.watching = true;
    entry.pressed_again = false;
    try {
        entry.watcher = std::jthread([this, id = entry.id, watched = std::move(*probe)](std::stop_token stop) mutable {
            watch(std::move(stop), id, std::move(watched));
        });
    } catch (const std::system_error&) {
        // No thread for the watcher: the same reasoning as an unwatchable key.
        deliver_release(entry);
    }
}

void GlobalShortcut::watch(std::stop_token stop, std::uint32_t id, std::unique_ptr<KeyProbe> probe) {
    std::unique_lock lock(table_mutex_, std::defer_lock);
    for (;;) {
        auto down = probe->is_down();  // without the lock: it talks to the system
        lock.lock();
        if (stop.stop_requested() || stopped_) return;  // exiting: nobody is left to tell
        Entry* found = find(id);  // entries stay until the watchers are stopped
        if (!found) return;
        Entry& entry = *found;
        bool pressed_again = std::exchange(entry.pressed_again, false);
        if (down && *down) {
            stop_wakeup_.wait_for(lock, stop, kPollInterval, [] { return false; });
            if (stop.stop_requested() || stopped_) return;
            lock.unlock();
            continue;
        }
        if (down && pressed_again) {
            // A press arrived after the key was seen; look again before calling it released.
            lock.unlock();
            continue;
        }
        // A key that cannot be read counts as released, so that a press never stays on.
        drop_error(down);
        deliver_release(entry);
        return;
    }
}

void GlobalShortcut::deliver_release(Entry& entry) {
    entry.watching = false;
    entry.pressed_again = false;
    handler_(*app_, entry.shortcut, ShortcutState::released);
}

GlobalShortcut::Entry* GlobalShortcut::find(std::uint32_t id) {
    for (auto& entry : entries_) {
        if (entry->id == id) return entry.get();
    }
    return nullptr;
}

void GlobalShortcut::stop_watchers() {
    std::vector<std::jthread> watchers;
    {
        std::lock_guard lock(table_mutex_);
        stopped_ = true;
        for (auto& entry : entries_) {
            if (entry->watcher.joinable()) watchers.push_back(std::move(entry->watcher));
            entry->watching = false;
        }
    }
    // Outside the lock: a watcher needs it to notice the stop. Each one is woken from its wait.
    for (auto& watcher : watchers) watcher.request_stop();
    watchers.clear();  // joins
}

}  // namespace platform::ext
