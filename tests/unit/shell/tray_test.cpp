/*
 * Tests the tray that the shell's setup builds, through run_step from shell_services.hpp. run_step
 * runs one step on the main thread after setup and then lets the mock loop drain. The tests cover
 * the menu's order and the login checkmark read from the in-memory registry, and which mouse
 * events show the window. They also cover what the show, toggle-mute, autostart and quit items do,
 * and whether closing the main window hides it or minimises it, depending on whether a tray host
 * is present. Most tests first close the main window with request_close, so the recorded "hide"
 * call shows that closing hid the window and a later show has something to undo.
 */
#include <gtest/gtest.h>

#include "orvane/bridge.hpp"
#include "orvane/tray.hpp"
#include "shell_services.hpp"

namespace {

using platform::MouseButton;
using platform::MouseButtonState;
using platform::TrayIconEvent;
using Kind = TrayIconEvent::Kind;

class Tray : public ::testing::Test {
protected:
    void SetUp() override { platform::mock::reset(); }
    // A World for the tests that run once; tests that loop over cases make a fresh World for each
    // case.
    shell_test::World world;
};

// Writes both registry values that the login-entry check reads, a run command and an approval
// blob; each case passes its own approval bytes, so the same entry can read as on or as off.
void enable_login_entry(autostart_test::Registry& registry, std::vector<std::uint8_t> approval) {
    registry.run.values["Orvane"] = autostart_test::string_value("\"/opt/orvane\" ");
    registry.approved.values["Orvane"] = autostart_test::binary_value(std::move(approval));
}

TEST_F(Tray, MenuHasItsEntriesInOrderAndTheMarkFollowsLaunchAtLogin) {
    struct Case {
        const char* name;
        std::function<void(autostart_test::Registry&)> arrange;
        bool checked;
    } cases[] = {
        {"no entry", [](auto&) {}, false},
        {"approved entry", [](auto& r) { enable_login_entry(r, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }, true},
        {"switched off", [](auto& r) { enable_login_entry(r, {3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}); }, false},
        {"unreadable", [](auto& r) { r.run.readable = false; }, false},
    };
    // Each case needs a fresh mock and World because run_step builds a new application each time;
    // the empty step means only setup runs before the loop drains.
    for (const auto& c : cases) {
        platform::mock::reset();
        shell_test::World w;
        c.arrange(w.registry);
        shell_test::run_step(w, [](const platform::AppHandle&) {});
        ASSERT_EQ(platform::mock::trays().size(), 1u) << c.name;
        const auto& tray = *platform::mock::trays().front();
        // Left clicks must not open the menu, so they reach the tray event handler that the next
        // test checks.
        EXPECT_FALSE(tray.menu_on_left_click);
        // 4096 bytes is a 32 × 32 RGBA image, the same size as the context's default icon.
        ASSERT_EQ(tray.rgba.size(), 4096u);
        std::vector<std::tuple<std::string, platform::MenuItemKind, std::string>> entries;
        // Collecting (id, kind, label) tuples lets one comparison check both content and order;
        // the separator has an empty id and an empty label.
        for (const auto& item : tray.menu) entries.emplace_back(item.id, item.kind, item.label);
        using K = platform::MenuItemKind;
        EXPECT_EQ(entries, (decltype(entries){{"show", K::normal, "Show Orvane"},
                                              {"toggle_mute", K::normal, "Toggle Mute"},
                                              {"autostart", K::check, "Start on Login"},
                                              {"", K::separator, ""},
                                              {"quit", K::normal, "Quit"}}));
        // Index 2 is the "autostart" check item in the order above; the "unreadable" case shows
        // that a run key that cannot be read gives an unchecked mark, and the tray is still built.
        EXPECT_EQ(tray.menu[2].checked, c.checked) << c.name;
    }
}

TEST_F(Tray, OnlyALeftButtonReleaseShowsTheWindow) {
    struct Case {
        TrayIconEvent event;
        bool shows;
    } cases[] = {
        {TrayIconEvent::click(MouseButton::left, MouseButtonState::up), true},
        {TrayIconEvent::click(MouseButton::left, MouseButtonState::down), false},
        {TrayIconEvent::click(MouseButton::right, MouseButtonState::up), false},
        {TrayIconEvent::click(MouseButton::middle, MouseButtonState::up), false},
        {TrayIconEvent{Kind::double_click, MouseButton::left, MouseButtonState::down, 0, 0}, false},
        {TrayIconEvent{Kind::enter, MouseButton::left, MouseButtonState::up, 0, 0}, false},
        {TrayIconEvent{Kind::move, MouseButton::left, MouseButtonState::up, 0, 0}, false},
        {TrayIconEvent{Kind::leave, MouseButton::left, MouseButtonState::up, 0, 0}, false},
    };
    for (const auto& c : cases) {
        platform::mock::reset();
        shell_test::World w;
        shell_test::run_step(w, [&](const platform::AppHandle&) {
            // The window is closed first, which hides it, so a visible window afterwards can only
            // come from the tray event.
            platform::mock::request_close("main");
            platform::mock::send_tray_event(c.event);
        });
        auto window = platform::mock::window("main");
        // TrayIconEvent has no name to print, so the kind and button are printed as numbers to
        // identify the failing case.
        EXPECT_EQ(window->visible, c.shows) << static_cast<int>(c.event.kind) << " " << static_cast<int>(c.event.button);
        if (c.shows) {
            // The close adds "hide"; then a left release must restore the window in exactly this
            // order: show, unminimize, set_focus.
            EXPECT_EQ(window->calls, (std::vector<std::string>{"hide", "show", "unminimize", "set_focus"}));
        }
    }
}

TEST_F(Tray, ShowBringsTheWindowBackRestoredAndFocused) {
    shell_test::run_step(world, [](const platform::AppHandle&) {
        // The window is minimised before it is hidden, so "show" has to undo both states and also
        // focus the window.
        platform::mock::set_minimized("main", true);
        platform::mock::request_close("main");
        EXPECT_TRUE(platform::mock::select_menu_item("show"));
    });
    auto window = platform::mock::window("main");
    EXPECT_TRUE(window->visible);
    EXPECT_FALSE(window->minimized);
    EXPECT_TRUE(window->focused);
}

TEST_F(Tray, ToggleMuteReachesThePageAndLeavesAHiddenWindowHidden) {
    shell_test::run_step(world, [](const platform::AppHandle&) {
        platform::mock::request_close("main");
        platform::mock::select_menu_item("toggle_mute");
    });
    auto window = platform::mock::window("main");
    // The item only runs kToggleMuteCall in the page; the call log holding nothing but the close's
    // "hide" proves it never shows the window.
    EXPECT_EQ(window->evaluated.back(), orvane::kToggleMuteCall);
    EXPECT_FALSE(window->visible);
    EXPECT_EQ(window->calls, (std::vector<std::string>{"hide"}));
}

TEST_F(Tray, StartOnLoginMovesTheEntryToTheOppositeOfWhatItReadsNow) {
    // Off at start; turned on; removed behind the mark; selecting again turns it on again.
    shell_test::run_step(world, [&](const platform::AppHandle&) {
        // The store starts empty, so the first selection writes the entry and the mark follows it
        // to checked.
        platform::mock::select_menu_item("autostart");
        EXPECT_TRUE(world.registry.run.values.contains("Orvane"));
        EXPECT_TRUE(platform::mock::trays().front()->menu[2].checked);
        // Removing the entry directly leaves the mark checked while the store is off, so the next
        // selection has to act on what the store holds, not on the mark.
        world.registry.run.values.erase("Orvane");
        platform::mock::select_menu_item("autostart");  // the mark flips to off, the entry comes back
        EXPECT_TRUE(world.registry.run.values.contains("Orvane"));
        EXPECT_TRUE(platform::mock::trays().front()->menu[2].checked);
        // Now both the store and the mark are on, so this selection removes the entry.
        platform::mock::select_menu_item("autostart");
        EXPECT_FALSE(world.registry.run.values.contains("Orvane"));
        EXPECT_FALSE(platform::mock::trays().front()->menu[2].checked);
    });
}

TEST_F(Tray, AFailedChangeSetsTheMarkToWhatTheStoreHolds) {
    shell_test::run_step(world, [&](const platform::AppHandle&) {
        // Off, and the entry cannot be written: the mark the menu flipped on goes back off.
        world.registry.run.writable = false;
        platform::mock::select_menu_item("autostart");
        EXPECT_FALSE(world.registry.run.values.contains("Orvane"));
        EXPECT_FALSE(platform::mock::trays().front()->menu[2].checked) << "a failure must not show as success";
        // On, and the entry cannot be removed: the mark stays on.
        world.registry.run.writable = true;
        platform::mock::select_menu_item("autostart");
        ASSERT_TRUE(world.registry.run.values.contains("Orvane"));
        // The entry exists and the mark is on; with writes refused the removal fails, so the mark
        // must stay on to match the store.
        world.registry.run.writable = false;
        platform::mock::select_menu_item("autostart");
        EXPECT_TRUE(world.registry.run.values.contains("Orvane"));
        EXPECT_TRUE(platform::mock::trays().front()->menu[2].checked) << "the entry is still there";
    });
}

TEST_F(Tray, QuitEndsWithStatusZeroAndUnknownIdsDoNothing) {
    int status = shell_test::run_step(world, [](const platform::AppHandle&) {
        // Index 3 is the separator, whose id is empty; the empty call log checked below shows that
        // selecting it did nothing.
        platform::mock::select_menu_index(3);  // the separator
        platform::mock::select_menu_item("quit");
    });
    EXPECT_EQ(status, 0);
    // Quitting ends the loop by the exit request before it runs out of work, unlike the idle stop
    // in the run test.
    EXPECT_FALSE(platform::mock::stopped_idle()) << "the loop must end by the exit request";
    // Quitting also removes the tray icon.
    EXPECT_TRUE(platform::mock::trays().front()->removed);
    // Neither the separator nor quit touched the window; this test does not close it first, so
    // even "hide" is absent.
    EXPECT_EQ(platform::mock::window("main")->calls, std::vector<std::string>{});
}

TEST_F(Tray, CloseMinimisesInsteadOfHidingWhileNoTrayHostShowsTheIcon) {
    shell_test::run_step(world, [](const platform::AppHandle&) {
        // Turning the tray host off before the close means no icon is shown, so hiding the window
        // would leave nothing to bring it back.
        platform::mock::set_tray_host(false);
        platform::mock::request_close("main");
    });
    auto window = platform::mock::window("main");
    EXPECT_EQ(window->calls, (std::vector<std::string>{"minimize"}));
    // The close is absorbed: the window is minimised and never destroyed.
    EXPECT_FALSE(window->destroyed);
}

}  // namespace
