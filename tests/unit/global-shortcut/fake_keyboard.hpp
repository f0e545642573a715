#pragma once
// An in-memory hotkey source. The test presses grabbed combinations on the main thread and
// answers every look of a watcher at the key, one by one, so that each interleaving of a press,
// a look and a release is chosen by the test rather than by the clock.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ext/global-shortcut/hotkey_source.hpp"
#include "platform/ext/global_shortcut.hpp"

namespace test {

using platform::Result;
using platform::ext::HotkeySource;
using platform::ext::KeyCode;
using platform::ext::KeyProbe;
using platform::ext::Shortcut;

// Waits are bounded only so that a broken build fails instead of hanging; no test depends on
// how long anything takes.
inline constexpr auto kHangGuard = std::chrono::seconds(20);

struct Keyboard {
    std::mutex mutex;
    std::condition_variable changed;

    // What the system does with grabs and probes.
    std::optional<std::string> refuse_grab;   // the next grab fails with this message
    std::optional<std::string> refuse_probe;  // every probe request fails with this message
    std::vector<std::pair<std::uint32_t, Shortcut>> grabbed;
    HotkeySource::PressHandler press_handler;

    // What the watched key reports. Each look takes the next scripted answer; without one it
    // answers `level` when set and otherwise waits for the test.
    std::deque<Result<bool>> answers;
    std::optional<bool> level;
    bool closed = false;  // looks after this find the key unreadable
    int looks = 0;        // looks started so far
    std::vector<std::thread::id> probe_threads_closed;

    // Main thread: the system reports a press of `shortcut`.
    void press(const Shortcut& shortcut) {
        for (const auto& [id, grabbed_shortcut] : grabbed) {
            if (grabbed_shortcut == shortcut) press_handler(id);
        }
    }
    void press_id(std::uint32_t id) { press_handler(id); }

    void answer(Result<bool> next) {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(next));
        changed.notify_all();
    }
    void set_level(bool down) {
        std::lock_guard lock(mutex);
        level = down;
        changed.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    }
    // Waits until `count` looks have started (the watcher came back for another look).
    bool wait_looks(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kHangGuard, [&] { return looks >= count; });
    }
    bool wait_probes_closed(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kHangGuard, [&] { return probe_threads_closed.size() >= count; });
    }
    int looks_now() {
        std::lock_guard lock(mutex);
        return looks;
    }

    Result<bool> look() {
        std::unique_lock lock(mutex);
        ++looks;
        changed.notify_all();
        changed.wait(lock, [&] { return closed || level || !answers.empty(); });
        if (!answers.empty()) {
            auto next = std::move(answers.front());
            answers.pop_front();
            return next;
        }
        if (level) return *level;
        return platform::fail("the keyboard is gone");
    }
};

class FakeProbe final : public KeyProbe {
public:
    explicit FakeProbe(std::shared_ptr<Keyboard> keyboard) : keyboard_(std::move(keyboard)) {}
    ~FakeProbe() override {
        std::lock_guard lock(keyboard_->mutex);
        keyboard_->probe_threads_closed.push_back(std::this_thread::get_id());
        keyboard_->changed.notify_all();
    }
    Result<bool> is_down() override { return keyboard_->look(); }

private:
    std::shared_ptr<Keyboard> keyboard_;
};

class FakeHotkeySource final : public HotkeySource {
public:
    explicit FakeHotkeySource(std::shared_ptr<Keyboard> keyboard) : keyboard_(std::move(keyboard)) {}

    void set_press_handler(PressHandler handler) override { keyboard_->press_handler = std::move(handler); }
    Result<void> grab(std::uint32_t id, const Shortcut& shortcut) override {
        if (auto refusal = std::exchange(keyboard_->refuse_grab, std::nullopt)) return platform::fail(*refusal);
        keyboard_->grabbed.emplace_back(id, shortcut);
        return {};
    }
    Result<std::unique_ptr<KeyProbe>> key_probe(KeyCode) override {
        if (keyboard_->refuse_probe) return platform::fail(*keyboard_->refuse_probe);
        return std::make_unique<FakeProbe>(keyboard_);
    }

private:
    std::shared_ptr<Keyboard> keyboard_;
};

}  // namespace test
