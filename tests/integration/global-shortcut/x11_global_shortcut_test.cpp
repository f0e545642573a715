// The global-shortcut extension on the real X11 adapter, against a private Xvfb, with a second
// X client that types through XTest and competes for the grab. Each test is its own process.

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "ext/global-shortcut/hotkey_source.hpp"
#include "platform/builder.hpp"
#include "platform/ext/global_shortcut.hpp"
#include "platform/mock.hpp"
#include "shortcut_recorder.hpp"
#include "x_client.hpp"
#include "xvfb_server.hpp"

namespace {

using namespace std::chrono_literals;
using platform::AppHandle;
using platform::ext::GlobalShortcut;
using platform::ext::KeyCode;
using platform::ext::Shortcut;
using platform::ext::ShortcutState;

constexpr Shortcut kPushToTalk{platform::ext::kAlt | platform::ext::kShift, KeyCode::key_p};
constexpr unsigned kAltShift = ShiftMask | Mod1Mask;

// Runs the default GLib context, where the adapter watches its connection, until `done` holds.
// The bound only turns a hang into a failure.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds guard = 20s) {
    auto deadline = std::chrono::steady_clock::now() + guard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// This system's hotkey source, counting the watchers' looks at the key: a test waits for a few
// more looks instead of waiting a while.
class LookCountingSource final : public platform::ext::HotkeySource {
public:
    explicit LookCountingSource(std::shared_ptr<std::atomic<int>> looks)
        : inner_(platform::ext::make_system_hotkey_source()), looks_(std::move(looks)) {}
    void set_press_handler(PressHandler handler) override { inner_->set_press_handler(std::move(handler)); }
    platform::Result<void> grab(std::uint32_t id, const Shortcut& shortcut) override { return inner_->grab(id, shortcut); }
    platform::Result<std::unique_ptr<platform::ext::KeyProbe>> key_probe(KeyCode key) override {
        auto probe = inner_->key_probe(key);
        if (!probe) return probe;
        return std::make_unique<CountingProbe>(std::move(*probe), looks_);
    }

private:
    struct CountingProbe final : platform::ext::KeyProbe {
        CountingProbe(std::unique_ptr<KeyProbe> probe, std::shared_ptr<std::atomic<int>> counter)
            : inner(std::move(probe)), looks(std::move(counter)) {}
        platform::Result<bool> is_down() override {
            auto down = inner->is_down();
            ++*looks;
            return down;
        }
        std::unique_ptr<KeyProbe> inner;
        std::shared_ptr<std::atomic<int>> looks;
    };
    std::unique_ptr<HotkeySource> inner_;
    std::shared_ptr<std::atomic<int>> looks_;
};

class GlobalShortcutX11 : public ::testing::Test {
protected:
    void SetUp() override {
        platform::mock::reset();
        ASSERT_FALSE(xvfb.start().empty()) << "Xvfb did not start";
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        // No session bus, so no desktop portal: these tests are about the X11 grab, also when
        // they run inside a desktop session that offers one.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus", 1);
        client = std::make_unique<test::XClient>(xvfb.display());
        ASSERT_TRUE(*client);
    }

    // The application with the extension on this system's hotkey source; `body` runs on the
    // main thread once the loop turns.
    void run(const std::function<void(const AppHandle&, GlobalShortcut&)>& body) {
        platform::Builder builder;
        builder.extension(std::make_unique<GlobalShortcut>(std::vector<Shortcut>{}, recorder.handler(),
                                                           std::make_unique<LookCountingSource>(looks)));
        auto app = std::move(builder).build({});
        ASSERT_TRUE(app);
        auto handle = app->handle();
        platform::mock::add_step([&body, handle] { body(handle, *handle.extension<GlobalShortcut>()); });
        app->run({});
    }

    void hold(std::initializer_list<KeySym> keys) {
        for (KeySym key : keys) client->key(key, true);
    }
    void let_go(std::initializer_list<KeySym> keys) {
        for (KeySym key : keys) client->key(key, false);
    }
    bool wait_events(std::size_t count) {
        return pump_until([&] { return recorder.count() >= count; });
    }
    // Waits until the watcher has looked at the key `more` more times.
    bool wait_looks(int more) {
        const int target = looks->load() + more;
        return pump_until([&] { return looks->load() >= target; });
    }

    // Presses and releases Alt+Shift+P and waits for both events: a marker that every key
    // event typed before it has been handled, as X delivers them in order.
    void type_push_to_talk() {
        std::size_t before = recorder.count();
        hold({XK_Alt_L, XK_Shift_L, XK_p});
        ASSERT_TRUE(wait_events(before + 1));
        let_go({XK_p, XK_Shift_L, XK_Alt_L});
        ASSERT_TRUE(wait_events(before + 2));
    }

    void expect_press_release_pairs(std::size_t pairs) {
        auto events = recorder.events();
        ASSERT_EQ(events.size(), 2 * pairs);
        for (std::size_t i = 0; i < events.size(); i += 2) {
            EXPECT_EQ(events[i].shortcut, kPushToTalk);
            EXPECT_EQ(events[i].state, ShortcutState::pressed) << i;
            EXPECT_TRUE(events[i].on_main_thread) << i;
            EXPECT_EQ(events[i + 1].state, ShortcutState::released) << i + 1;
            EXPECT_FALSE(events[i + 1].on_main_thread) << i + 1;
        }
    }

    test::XvfbServer xvfb;
    std::unique_ptr<test::XClient> client;  // after the server: it goes first
    test::ShortcutRecorder recorder;
    std::shared_ptr<std::atomic<int>> looks = std::make_shared<std::atomic<int>>(0);
};

TEST_F(GlobalShortcutX11, RegistrationHoldsTheCombinationInEveryCapsLockAndNumLockState) {
    run([&](const AppHandle&, GlobalShortcut& extension) {
        ASSERT_TRUE(extension.register_shortcut(kPushToTalk));
        unsigned num_lock = client->num_lock_mask();
        ASSERT_NE(num_lock, 0u);
        for (unsigned locks : {0u, unsigned{LockMask}, num_lock, num_lock | LockMask}) {
            EXPECT_EQ(client->grab(XK_p, kAltShift | locks), BadAccess) << "lock state " << locks;
        }
        EXPECT_EQ(client->grab(XK_p, ShiftMask), 0) << "other combinations stay free";
    });
}

TEST_F(GlobalShortcutX11, ACombinationAnotherClientHoldsIsRefusedAndNothingStaysGrabbed) {
    run([&](const AppHandle&, GlobalShortcut& extension) {
        unsigned num_lock = client->num_lock_mask();
        const unsigned all_states[] = {0u, unsigned{LockMask}, num_lock, num_lock | LockMask};
        // Another client holding the combination in any one lock state is enough to refuse it.
        for (unsigned taken : all_states) {
            SCOPED_TRACE(taken);
            ASSERT_EQ(client->grab(XK_p, kAltShift | taken), 0);
            auto registered = extension.register_shortcut(kPushToTalk);
            ASSERT_FALSE(registered);
            EXPECT_EQ(registered.error().message,
                      "cannot register the shortcut Alt+Shift+P: another application has already registered it");
            // The lock states that were free are free again.
            for (unsigned other : all_states) {
                if (other == taken) continue;
                EXPECT_EQ(client->grab(XK_p, kAltShift | other), 0) << "lock state " << other;
                client->ungrab(XK_p, kAltShift | other);
            }
            client->ungrab(XK_p, kAltShift | taken);
        }
        // Once the other client lets go, the same extension registers it and it works.
        ASSERT_TRUE(extension.register_shortcut(kPushToTalk));
        type_push_to_talk();
    });
    expect_press_release_pairs(1);
}

TEST_F(GlobalShortcutX11, ALongHoldWithAutoRepeatReportsOnePressOnTheMainThreadAndOneReleaseFromAWatcher) {
    XKeyboardState keyboard{};
    XAutoRepeatOn(client->get());
    XGetKeyboardControl(client->get(), &keyboard);
    ASSERT_EQ(keyboard.global_auto_repeat, AutoRepeatModeOn);
    ::KeyCode p = XKeysymToKeycode(client->get(), XK_p);
    ASSERT_TRUE(keyboard.auto_repeats[p / 8] & (1 << (p % 8))) << "P repeats on this server";

    run([&](const AppHandle&, GlobalShortcut& extension) {
        ASSERT_TRUE(extension.register_shortcut(kPushToTalk));
        hold({XK_Alt_L, XK_Shift_L, XK_p});
        ASSERT_TRUE(wait_events(1));
        for (int i = 0; i < 3; ++i) client->key(XK_p, true);  // repeats, as the server sends them
        ASSERT_TRUE(wait_looks(3));  // the watcher saw P down after them
        EXPECT_EQ(recorder.count(), 1u);
        let_go({XK_p, XK_Shift_L, XK_Alt_L});
        ASSERT_TRUE(wait_events(2));
        // A second press afterwards: anything left over from the hold would come before it.
        type_push_to_talk();
    });
    expect_press_release_pairs(2);
}

TEST_F(GlobalShortcutX11, LettingGoOfAltFirstKeepsThePressUntilPComesUp) {
    run([&](const AppHandle&, GlobalShortcut& extension) {
        ASSERT_TRUE(extension.register_shortcut(kPushToTalk));
        hold({XK_Alt_L, XK_Shift_L, XK_p});
        ASSERT_TRUE(wait_events(1));
        let_go({XK_Alt_L});
        ASSERT_TRUE(wait_looks(3));  // looks of the watcher with Alt up and P down
        EXPECT_EQ(recorder.count(), 1u);
        let_go({XK_p});
        ASSERT_TRUE(wait_events(2));
        let_go({XK_Shift_L});
    });
    expect_press_release_pairs(1);
}

TEST_F(GlobalShortcutX11, OtherCombinationsOfPReportNothing) {
    run([&](const AppHandle&, GlobalShortcut& extension) {
        ASSERT_TRUE(extension.register_shortcut(kPushToTalk));
        const std::vector<std::vector<KeySym>> others = {
            {XK_Control_L, XK_Alt_L, XK_Shift_L},
            {XK_Super_L, XK_Alt_L, XK_Shift_L},
            {XK_Shift_L},
            {XK_Alt_L},
            {},
        };
        for (const auto& modifiers : others) {
            for (KeySym key : modifiers) client->key(key, true);
            client->tap(XK_p);
            for (KeySym key : modifiers) client->key(key, false);
        }
        type_push_to_talk();  // the first event must be this one
    });
    expect_press_release_pairs(1);
}

TEST_F(GlobalShortcutX11, CapsLockAndNumLockDoNotChangeTheCombination) {
    run([&](const AppHandle&, GlobalShortcut& extension) {
        ASSERT_TRUE(extension.register_shortcut(kPushToTalk));
        unsigned num_lock = client->num_lock_mask();
        const std::vector<std::vector<KeySym>> lock_sets = {{XK_Caps_Lock}, {XK_Num_Lock}, {XK_Caps_Lock, XK_Num_Lock}};
        for (const auto& locks : lock_sets) {
            unsigned expected = 0;
            for (KeySym lock : locks) {
                client->tap(lock);
                expected |= lock == XK_Caps_Lock ? unsigned{LockMask} : num_lock;
            }
            ASSERT_EQ(client->modifier_state() & (LockMask | num_lock), expected) << "the locks are on";
            type_push_to_talk();
            for (KeySym lock : locks) client->tap(lock);
        }
    });
    expect_press_release_pairs(3);
}

TEST_F(GlobalShortcutX11, ExitWhileTheShortcutIsHeldEndsTheWatcherCleanly) {
    run([&](const AppHandle& app, GlobalShortcut& extension) {
        ASSERT_TRUE(extension.register_shortcut(kPushToTalk));
        hold({XK_Alt_L, XK_Shift_L, XK_p});
        ASSERT_TRUE(wait_events(1));
        ASSERT_TRUE(wait_looks(1));  // the watcher is between looks
        app.exit(0);
    });
    // run() returned: the exit hook stopped and joined the watcher, and the connection is closed.
    let_go({XK_p, XK_Shift_L, XK_Alt_L});
    auto events = recorder.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].state, ShortcutState::pressed);
    EXPECT_EQ(client->grab(XK_p, kAltShift), 0) << "the grab went with the application";
}

TEST(GlobalShortcutWithoutX11, RegistrationWithoutAReachableDisplayIsAClearError) {
    struct Case {
        const char* display;  // nullptr: unset
        const char* message;
    } cases[] = {
        {nullptr, "cannot register global shortcuts: cannot open the X display (DISPLAY is not set)"},
        {":4093", "cannot register global shortcuts: cannot open the X display \":4093\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display ? c.display : "unset");
        platform::mock::reset();
        if (c.display) {
            setenv("DISPLAY", c.display, 1);
        } else {
            unsetenv("DISPLAY");
        }
        test::ShortcutRecorder recorder;
        platform::Builder builder;
        builder.extension(std::make_unique<GlobalShortcut>(std::vector<Shortcut>{}, recorder.handler()));
        builder.setup([](const AppHandle& app) { return app.extension<GlobalShortcut>()->register_shortcut(kPushToTalk); });
        auto app = std::move(builder).build({});
        ASSERT_TRUE(app);
        testing::internal::CaptureStderr();
        int status = app->run({});
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, EXIT_FAILURE);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    }
}

}  // namespace
