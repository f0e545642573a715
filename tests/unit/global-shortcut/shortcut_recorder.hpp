#pragma once
// Records what a global-shortcut handler receives, from whichever thread it is called.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ext/global_shortcut.hpp"

namespace test {

struct ShortcutEvent {
    platform::ext::Shortcut shortcut;
    platform::ext::ShortcutState state;
    bool on_main_thread;
    std::thread::id thread;
};

class ShortcutRecorder {
public:
    platform::ext::ShortcutHandler handler() {
        return [this](const platform::AppHandle& app, const platform::ext::Shortcut& shortcut,
                      platform::ext::ShortcutState state) {
            std::lock_guard lock(mutex_);
            events_.push_back({shortcut, state, app.on_main_thread(), std::this_thread::get_id()});
            changed_.notify_all();
        };
    }

    // Bounded only so that a broken build fails instead of hanging.
    bool wait_count(std::size_t count, std::chrono::seconds guard = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, guard, [&] { return events_.size() >= count; });
    }
    std::vector<ShortcutEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ShortcutEvent> events_;
};

}  // namespace test
