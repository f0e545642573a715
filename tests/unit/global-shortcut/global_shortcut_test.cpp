/*
 * Tests the global shortcut extension end to end on a fake keyboard whose every key look is
 * answered by the test, so each interleaving of press, look and release is chosen step by step. A
 * press arrives from the fake on the main thread and is reported at once; a watcher thread then
 * asks a probe whether the key is still down and reports the release when it hears false. Fixture
 * runs build an application, register shortcuts in setup, run the test body as a mock step and
 * then close the keyboard so that no watcher blocks at exit.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "fake_keyboard.hpp"
#include "platform/builder.hpp"
#include "platform/mock.hpp"
#include "shortcut_recorder.hpp"

namespace {

using platform::AppHandle;
using platform::ext::GlobalShortcut;
using platform::ext::KeyCode;
using platform::ext::Shortcut;
using platform::ext::ShortcutState;

// Two combinations on the same key that differ only in Ctrl, so confusing them shows up in the
// recorded shortcut.
constexpr Shortcut kPushToTalk{platform::ext::kAlt | platform::ext::kShift, KeyCode::key_p};
constexpr Shortcut kOther{platform::ext::kControl | platform::ext::kAlt | platform::ext::kShift, KeyCode::key_p};

class GlobalShortcutTest : public ::testing::Test {
protected:
    void SetUp() override { platform::mock::reset(); }

    // Builds an application with the extension on the fake keyboard, registers `shortcuts` in
    // setup and runs `body` on the main thread. Afterwards the keyboard goes away, so that no
    // watcher waits for an answer that never comes, and the application exits.
    void run(std::vector<Shortcut> shortcuts, const std::function<void(const AppHandle&, GlobalShortcut&)>& body) {
        platform::Builder builder;
        // The extension starts with no shortcuts, so the ones under test go through
        // register_shortcut during setup.
        builder.extension(std::make_unique<GlobalShortcut>(std::vector<Shortcut>{}, recorder.handler(),
                                                           std::make_unique<test::FakeHotkeySource>(keyboard)));
        builder.setup([shortcuts](const AppHandle& app) -> platform::Result<void> {
            for (const auto& shortcut : shortcuts) {
                if (auto registered = app.extension<GlobalShortcut>()->register_shortcut(shortcut); !registered) {
                    // The first refused registration is returned from setup unchanged.
                    return registered;
                }
            }
            return {};
        });
        auto app = std::move(builder).build({});
        ASSERT_TRUE(app);
        auto handle = app->handle();
        // Runs the body as the first mock step, on the main thread, passing the handle by value
        // and the extension looked up through it.
        platform::mock::add_step([&body, handle] { body(handle, *handle.extension<GlobalShortcut>()); });
        // Closing makes every pending and later look fail, ending any watcher that would otherwise
        // wait for an answer.
        platform::mock::add_step([this] { keyboard->close(); });
        app->run({});
    }

    // Shared with the fake source and every probe, so the test and the watcher thread see the same
    // scripted state.
    std::shared_ptr<test::Keyboard> keyboard = std::make_shared<test::Keyboard>();
    test::ShortcutRecorder recorder;
};

TEST_F(GlobalShortcutTest, PressIsReportedOnTheMainThreadBeforeItsWatcherLooksAndReleaseFromTheWatcher) {
    run({kPushToTalk}, [&](const AppHandle&, GlobalShortcut&) {
        keyboard->press(kPushToTalk);
        // The count is read right after press with no wait, which shows that the pressed event was
        // reported inside the press call itself.
        ASSERT_EQ(recorder.count(), 1u) << "the press is reported while the system's event is handled";
        // Looks are counted as they start, so each wait_looks(n) confirms the watcher has come
        // back for look n before the test answers it.
        EXPECT_TRUE(keyboard->wait_looks(1));
        keyboard->answer(true);
        EXPECT_TRUE(keyboard->wait_looks(2));
        keyboard->answer(true);
        EXPECT_TRUE(keyboard->wait_looks(3));
        // Two true answers and a third look still pending, yet still one event.
        EXPECT_EQ(recorder.count(), 1u) << "nothing while the key is down";
        keyboard->answer(false);
        ASSERT_TRUE(recorder.wait_count(2));
    });
    auto events = recorder.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].state, ShortcutState::pressed);
    EXPECT_TRUE(events[0].on_main_thread);
    EXPECT_EQ(events[0].shortcut, kPushToTalk);
    EXPECT_EQ(events[1].state, ShortcutState::released);
    EXPECT_FALSE(events[1].on_main_thread);
    EXPECT_EQ(events[1].shortcut, kPushToTalk);
    // Three looks in all: true, true, then false for the release.
    EXPECT_EQ(keyboard->looks, 3);
    // The watcher's connection lives and dies on the watcher's thread.
    ASSERT_EQ(keyboard->probe_threads_closed.size(), 1u);
    // The probe's destructor records its thread, which must be the one that delivered the release.
    EXPECT_EQ(keyboard->probe_threads_closed[0], events[1].thread);
}

TEST_F(GlobalShortcutTest, PressesWhileTheKeyIsHeldReportNothingMore) {
    run({kPushToTalk}, [&](const AppHandle&, GlobalShortcut&) {
        keyboard->press(kPushToTalk);
        keyboard->answer(true);
        EXPECT_TRUE(keyboard->wait_looks(2));
        // These presses arrive while the watcher holds the key, so they add no events even though
        // it keeps looking.
        for (int repeat = 0; repeat < 5; ++repeat) keyboard->press(kPushToTalk);
        keyboard->answer(true);
        EXPECT_TRUE(keyboard->wait_looks(3));
        keyboard->answer(false);
        ASSERT_TRUE(recorder.wait_count(2));
    });
    auto events = recorder.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].state, ShortcutState::pressed);
    EXPECT_EQ(events[1].state, ShortcutState::released);
}

TEST_F(GlobalShortcutTest, APressRightAfterTheWatcherLookedMakesItLookAgainBeforeReleasing) {
    // The watcher saw the key down, the user let go and pressed again between two looks; the
    // new press must not be lost to a release reported for the old one.
    run({kPushToTalk}, [&](const AppHandle&, GlobalShortcut&) {
        keyboard->press(kPushToTalk);
        keyboard->answer(true);
        EXPECT_TRUE(keyboard->wait_looks(2));
        keyboard->press(kPushToTalk);
        // The second press came after look 2 had started, so this false, the answer to look 2,
        // must not end the watch; only a false to a look started after the press may release.
        keyboard->answer(false);
        EXPECT_TRUE(keyboard->wait_looks(3)) << "the watcher looks again instead of releasing";
        EXPECT_EQ(recorder.count(), 1u);
        keyboard->answer(true);
        EXPECT_TRUE(keyboard->wait_looks(4));
        EXPECT_EQ(recorder.count(), 1u);
        keyboard->answer(false);
        ASSERT_TRUE(recorder.wait_count(2));
    });
    EXPECT_EQ(recorder.count(), 2u);
}

TEST_F(GlobalShortcutTest, EachPressAfterAReleaseStartsANewWatchAndNamesItsShortcut) {
    run({kPushToTalk, kOther}, [&](const AppHandle&, GlobalShortcut&) {
        for (const auto& shortcut : {kPushToTalk, kOther, kPushToTalk}) {
            std::size_t before = recorder.count();
            keyboard->press(shortcut);
            keyboard->answer(false);
            ASSERT_TRUE(recorder.wait_count(before + 2));
            // before is 0, 2 and then 4, so this waits for 1, 2 and then 3 closed probes: each
            // watch must have closed its probe before the next press starts another.
            ASSERT_TRUE(keyboard->wait_probes_closed(before / 2 + 1));
        }
    });
    auto events = recorder.events();
    ASSERT_EQ(events.size(), 6u);
    const Shortcut expected[] = {kPushToTalk, kOther, kPushToTalk};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events[2 * i].shortcut, expected[i]) << i;
        EXPECT_EQ(events[2 * i].state, ShortcutState::pressed) << i;
        EXPECT_TRUE(events[2 * i].on_main_thread) << i;
        EXPECT_EQ(events[2 * i + 1].shortcut, expected[i]) << i;
        EXPECT_EQ(events[2 * i + 1].state, ShortcutState::released) << i;
        EXPECT_FALSE(events[2 * i + 1].on_main_thread) << i;
    }
}

TEST_F(GlobalShortcutTest, AKeyThatCannotBeWatchedIsReleasedAtOnceSoThatNoPressStaysOn) {
    struct Case {
        const char* name;
        bool refuse_probe;   // the watcher cannot be given a probe at all
        bool release_on_main;
    } cases[] = {
        {"probe refused", true, true},
        {"key unreadable", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::mock::reset();
        // Each case gets its own application, keyboard and recorder, so the events of one case
        // cannot count toward the other.
        keyboard = std::make_shared<test::Keyboard>();
        test::ShortcutRecorder local;
        platform::Builder builder;
        // The shortcut is given at construction, so it is registered during the build with no
        // setup step.
        builder.extension(std::make_unique<GlobalShortcut>(std::vector<Shortcut>{kPushToTalk}, local.handler(),
                                                           std::make_unique<test::FakeHotkeySource>(keyboard)));
        auto app = std::move(builder).build({});
        ASSERT_TRUE(app);
        // Only probe requests are refused; the grab already succeeded during the build.
        if (c.refuse_probe) keyboard->refuse_probe = "no connection";
        platform::mock::add_step([&] {
            keyboard->press(kPushToTalk);
            // In the second case a probe is handed out, but its first look fails.
            if (!c.refuse_probe) keyboard->answer(platform::fail("the connection broke"));
            EXPECT_TRUE(local.wait_count(2));
        });
        app->run({});
        auto events = local.events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].state, ShortcutState::released);
        // A refused probe means no watcher thread, so the release comes on the main thread; a
        // failing look releases from the watcher's thread.
        EXPECT_EQ(events[1].on_main_thread, c.release_on_main);
    }
}

TEST_F(GlobalShortcutTest, ExitDuringAPressStopsTheWatcherWithoutAReleaseAndJoinsIt) {
    run({kPushToTalk}, [&](const AppHandle& app, GlobalShortcut&) {
        // With a level set, every look answers true, so the watcher never sees the key go up.
        keyboard->set_level(true);  // held for good
        keyboard->press(kPushToTalk);
        // A second look started, so the watcher is running and past its first answer.
        EXPECT_TRUE(keyboard->wait_looks(2)) << "the watcher is running";
        app.exit(0);
    });
    // run() returned, so the exit hook ended the watcher: its probe is closed, on its thread.
    ASSERT_EQ(keyboard->probe_threads_closed.size(), 1u);
    EXPECT_NE(keyboard->probe_threads_closed[0], std::this_thread::get_id());
    auto events = recorder.events();
    ASSERT_EQ(events.size(), 1u);
    // Exit ends the watch without a released event, leaving only the press.
    EXPECT_EQ(events[0].state, ShortcutState::pressed);
}

TEST_F(GlobalShortcutTest, PressesOfUnknownIdsAndAnythingAfterExitReportNothing) {
    run({kPushToTalk}, [&](const AppHandle& app, GlobalShortcut& extension) {
        // Neither id is expected to belong to the registered shortcut, so both presses must be
        // ignored.
        keyboard->press_id(0);
        keyboard->press_id(99);
        EXPECT_EQ(recorder.count(), 0u);
        // on_exit is called directly mid-run to check that the extension then ignores presses and
        // refuses registration.
        extension.on_exit(app);
        keyboard->press(kPushToTalk);
        EXPECT_EQ(recorder.count(), 0u);
        auto late = extension.register_shortcut(kOther);
        ASSERT_FALSE(late);
        EXPECT_NE(late.error().message.find("after exit"), std::string::npos) << late.error().message;
    });
}

TEST_F(GlobalShortcutTest, BadOrRefusedRegistrationsAreClearErrorsAndChangeNothing) {
    struct Case {
        const char* name;
        Shortcut shortcut;
        const char* refusal;  // what the system says, if it is asked
        const char* message;  // part of the error
    } cases[] = {
        {"unknown modifier bits", Shortcut{0x30 | platform::ext::kAlt, KeyCode::key_p}, nullptr, "unknown modifier bits 0x30"},
        {"unknown key", Shortcut{platform::ext::kAlt, static_cast<KeyCode>(7)}, nullptr, "unknown key code 7"},
        {"already registered here", kPushToTalk, nullptr, "cannot register the shortcut Alt+Shift+P: it is already registered"},
        {"held by another program", kOther, "cannot register the shortcut Ctrl+Alt+Shift+P: another application has already registered it",
         "cannot register the shortcut Ctrl+Alt+Shift+P: another application has already registered it"},
    };
    run({kPushToTalk}, [&](const AppHandle&, GlobalShortcut& extension) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The grab that finds refuse_grab clears it, so only this case's registration sees the
            // refusal.
            if (c.refusal) keyboard->refuse_grab = c.refusal;
            auto registered = extension.register_shortcut(c.shortcut);
            ASSERT_FALSE(registered);
            EXPECT_NE(registered.error().message.find(c.message), std::string::npos) << registered.error().message;
            // Failed registrations add nothing to the grabbed list: the first three are rejected
            // before the system is asked, and the fourth is refused by it.
            ASSERT_EQ(keyboard->grabbed.size(), 1u) << "only the push-to-talk shortcut reached the system";
        }
        // The table is intact: the refused combination registers once the system agrees, and
        // both shortcuts keep working.
        ASSERT_TRUE(extension.register_shortcut(kOther));
        for (const auto& shortcut : {kOther, kPushToTalk}) {
            std::size_t before = recorder.count();
            keyboard->press(shortcut);
            keyboard->answer(false);
            ASSERT_TRUE(recorder.wait_count(before + 2));
            EXPECT_EQ(recorder.events()[before].shortcut, shortcut);
        }
    });
}

TEST_F(GlobalShortcutTest, RegistrationOffTheMainThreadOrBeforeInitIsRefused) {
    run({}, [&](const AppHandle&, GlobalShortcut& extension) {
        platform::Result<void> registered;
        // Registration is attempted from a separate thread, which is joined before its result is
        // checked.
        std::thread([&] { registered = extension.register_shortcut(kPushToTalk); }).join();
        ASSERT_FALSE(registered);
        EXPECT_NE(registered.error().message.find("main thread"), std::string::npos) << registered.error().message;
        EXPECT_TRUE(keyboard->grabbed.empty());
    });

    // Never passed to a builder, so never initialised.
    GlobalShortcut unbuilt({}, recorder.handler(), std::make_unique<test::FakeHotkeySource>(keyboard));
    auto early = unbuilt.register_shortcut(kPushToTalk);
    ASSERT_FALSE(early);
    EXPECT_NE(early.error().message.find("before the extension is initialised"), std::string::npos);
}

TEST_F(GlobalShortcutTest, ShortcutsGivenAtAssemblyAreRegisteredDuringTheBuildWhoseFailureTheyFail) {
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "granted");
        platform::mock::reset();
        keyboard = std::make_shared<test::Keyboard>();
        if (refused) keyboard->refuse_grab = "taken";
        platform::Builder builder;
        builder.extension(std::make_unique<GlobalShortcut>(std::vector<Shortcut>{kPushToTalk}, recorder.handler(),
                                                           std::make_unique<test::FakeHotkeySource>(keyboard)));
        auto app = std::move(builder).build({});
        // The build succeeds exactly when the grab is granted.
        ASSERT_EQ(bool(app), !refused);
        if (refused) {
            // The refusal text becomes the build error unchanged, and the UI is never started.
            EXPECT_EQ(app.error().message, "taken");
            EXPECT_EQ(platform::mock::ui_starts(), 0);
        } else {
            ASSERT_EQ(keyboard->grabbed.size(), 1u);
            EXPECT_EQ(keyboard->grabbed[0].second, kPushToTalk);
        }
    }
}

// describe names the modifiers in the order Ctrl, Alt, Shift, Super whatever order the bits were
// combined in, and a shortcut without modifiers is just its key.
TEST(ShortcutText, NamesModifiersInAFixedOrder) {
    using namespace platform::ext;
    struct Case {
        std::uint8_t modifiers;
        const char* text;
    } cases[] = {
        {0, "P"},
        {kShift, "Shift+P"},
        {kAlt | kShift, "Alt+Shift+P"},
        {kSuper | kShift | kAlt | kControl, "Ctrl+Alt+Shift+Super+P"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(Shortcut{c.modifiers, KeyCode::key_p}), c.text);
}

}  // namespace
