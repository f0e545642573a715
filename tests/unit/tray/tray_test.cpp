/*
 * Exercises tray icons, their menus and menu items through the platform's mock backend. Each test
 * gives a platform::Builder a setup callback that makes items, menus and icons on the main thread.
 * It queues host actions with mock::add_step, such as selecting entries, sending icon events or
 * exiting, and then runs the app. Afterwards it compares the lines the handlers appended to a log,
 * or the state the mock recorded for each tray, with fixed expectations. SetUp resets the mock
 * before every test, and the checks on trays().size(), trays().empty() and trays().back() rely on
 * that.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/builder.hpp"
#include "platform/menu.hpp"
#include "platform/mock.hpp"
#include "platform/tray.hpp"

namespace {

using platform::AppHandle;
using platform::Menu;
using platform::MenuItem;
using platform::MenuItemKind;
using platform::MouseButton;
using platform::MouseButtonState;
using platform::Result;
using platform::TrayIcon;
using platform::TrayIconBuilder;
using platform::TrayIconEvent;
using Log = std::vector<std::string>;

// Side of the square test image in pixels: 32 x 32 RGBA pixels take 4096 bytes, the figure quoted
// by the short-image error below.
constexpr std::uint32_t kSide = 32;

// Fills the 4096 bytes with i % 251, so values run 0..250 and wrap (byte 251 is 0, byte 252 is 1).
// The result is the same on every call, so a fresh call can be compared with what a tray stored.
std::vector<std::uint8_t> test_pixels() {
    std::vector<std::uint8_t> rgba(std::size_t{kSide} * kSide * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i % 251);
    return rgba;
}

// Uses one side for both width and height. The short-image case builds an Icon directly to pair a
// side with too few bytes.
platform::Icon icon_of(const std::vector<std::uint8_t>& rgba, std::uint32_t side = kSide) {
    return {side, side, rgba};
}

// The five entries a tray application typically offers: two actions, a mark, a separator, quit.
Result<Menu> five_entry_menu(const AppHandle& app, std::optional<MenuItem>& autostart, bool checked) {
    // Each factory returns a Result. All five are checked together, and a single message covers
    // any of them failing.
    auto show = MenuItem::normal(app, "show", "Show", true, std::nullopt);
    auto mute = MenuItem::normal(app, "toggle_mute", "Toggle Mute", true, std::nullopt);
    auto login = MenuItem::check(app, "autostart", "Start on Login", true, checked, std::nullopt);
    auto separator = MenuItem::separator(app);
    auto quit = MenuItem::normal(app, "quit", "Quit", true, std::nullopt);
    if (!show || !mute || !login || !separator || !quit) return platform::fail("an item could not be created");
    // Passes the check item back through the out parameter so handlers can read its mark later. It
    // is assigned only once all five items exist.
    autostart = *login;
    // This order fixes the indices that tests read directly: 2 is the autostart check item, 3 the
    // separator and 4 quit.
    return Menu::with_items(app, {*show, *mute, *login, *separator, *quit});
}

std::string describe(const TrayIconEvent& event) {
    // Both tables are indexed by the enum's integer value, so their order must match the
    // declaration order of TrayIconEvent::Kind and MouseButton.
    static const char* kinds[] = {"click", "double_click", "enter", "move", "leave"};
    static const char* buttons[] = {"left", "right", "middle"};
    std::string text = kinds[static_cast<int>(event.kind)];
    // Only clicks and double clicks name a button, and only clicks add a state. A left double
    // click reads "double_click left"; a right release reads "click right up".
    if (event.kind == TrayIconEvent::Kind::click || event.kind == TrayIconEvent::Kind::double_click) {
        text += std::string(" ") + buttons[static_cast<int>(event.button)];
    }
    if (event.kind == TrayIconEvent::Kind::click) text += event.button_state == MouseButtonState::down ? " down" : " up";
    return text;
}

class TrayTest : public ::testing::Test {
protected:
    // Clears the mock so trays, steps and host settings recorded by an earlier test do not leak
    // into this one.
    void SetUp() override { platform::mock::reset(); }

    // Builds an application whose setup puts up the five-entry tray with logging handlers.
    Result<platform::App> tray_app(bool checked = false, std::function<void(const AppHandle&, const std::string&)> extra = {}) {
        platform::Builder builder;
        builder.setup([this, checked, extra](const AppHandle& app) -> Result<void> {
            auto menu = five_entry_menu(app, autostart, checked);
            if (!menu) return std::unexpected(menu.error());
            pixels = test_pixels();
            auto built = TrayIconBuilder(icon_of(pixels))
                             .menu(*menu)
                             .menu_on_left_click(false)
                             .on_menu_event([this, extra](const AppHandle& handle, const std::string& id) {
                                 // Entry 2 is the autostart item as the mock host shows it.
                                 // Logging it next to the item's own mark checks that the two
                                 // agree by the time the handler runs.
                                 const auto& shown = platform::mock::trays().back()->menu[2];
                                 // " off-main" is added only if the handler runs off the main
                                 // thread; no expected log contains it.
                                 log.push_back("menu " + id + (handle.on_main_thread() ? "" : " off-main") +
                                               " mark=" + std::to_string(autostart->is_checked()) +
                                               " shown=" + std::to_string(shown.checked));
                                 if (extra) extra(handle, id);
                             })
                             .on_tray_icon_event([this](const TrayIcon& tray, const TrayIconEvent& event) {
                                 // With a default context the expected tray id is "tray", as the
                                 // logs in the second test show.
                                 log.push_back("icon " + tray.id() + " " + describe(event));
                             })
                             .build(app);
            if (!built) return std::unexpected(built.error());
            // Kept in the fixture so that a handle to the icon outlives the setup callback.
            icon = *built;
            return {};
        });
        // An empty context is passed, so no package identifier is set.
        return std::move(builder).build({});
    }

    // Lines written by the menu and icon handlers, in the order they ran.
    Log log;
    // Held in the fixture so the buffer handed to icon_of stays alive beyond the setup lambda.
    std::vector<std::uint8_t> pixels;
    // Filled by five_entry_menu; the menu handler reads its mark.
    std::optional<MenuItem> autostart;
    std::optional<TrayIcon> icon;
};

// Trace with the mark starting at false: the three autostart selections flip it to 1, 0, 1.
// toggle_mute logs 1, and its extra then clears the mark, so quit logs 0 and exits with code 0.
TEST_F(TrayTest, ACheckItemFlipsAndIsShownBeforeTheMenuEventAndSetCheckedIsShownToo) {
    auto app = tray_app(false, [this](const AppHandle& handle, const std::string& id) {
        if (id == "toggle_mute") platform::drop_error(autostart->set_checked(false));
        if (id == "quit") handle.exit(0);
    });
    ASSERT_TRUE(app);
    platform::mock::add_step([] { platform::mock::select_menu_item("autostart"); });
    platform::mock::add_step([] { platform::mock::select_menu_item("autostart"); });
    platform::mock::add_step([] { platform::mock::select_menu_item("autostart"); });
    platform::mock::add_step([] { platform::mock::select_menu_item("toggle_mute"); });
    platform::mock::add_step([] { platform::mock::select_menu_item("quit"); });
    EXPECT_EQ(app->run({}), 0);
    EXPECT_EQ(log, (Log{"menu autostart mark=1 shown=1", "menu autostart mark=0 shown=0", "menu autostart mark=1 shown=1",
                        "menu toggle_mute mark=1 shown=1", "menu quit mark=0 shown=0"}));
    // Four updates reached the host: three flips from selection plus the one set_checked(false).
    EXPECT_EQ(platform::mock::trays().back()->mark_updates, 4);
}

TEST_F(TrayTest, MenuAndIconEventsReachTheirHandlersAndNothingElseDoes) {
    // The mark starts checked and is never flipped here, because only normal items are selected,
    // so every menu line shows mark=1.
    auto app = tray_app(true);
    ASSERT_TRUE(app);
    const std::vector<TrayIconEvent> events = {
        TrayIconEvent::click(MouseButton::left, MouseButtonState::down),
        TrayIconEvent::click(MouseButton::left, MouseButtonState::up),
        {TrayIconEvent::Kind::double_click, MouseButton::left, MouseButtonState::down, 0, 0},
        TrayIconEvent::click(MouseButton::right, MouseButtonState::up),
        TrayIconEvent::click(MouseButton::middle, MouseButtonState::down),
        {TrayIconEvent::Kind::enter},
        {TrayIconEvent::Kind::move},
        {TrayIconEvent::Kind::leave},
    };
    // Each event is captured by value, because the step runs later, during run().
    for (const auto& event : events) platform::mock::add_step([event] { platform::mock::send_tray_event(event); });
    for (const char* id : {"show", "toggle_mute", "quit"}) {
        platform::mock::add_step([id] { EXPECT_TRUE(platform::mock::select_menu_item(id)); });
    }
    // What a confused or hostile host could claim: the separator, past the end, an unknown id.
    for (std::size_t index : {std::size_t{3}, std::size_t{5}, std::size_t{1} << 40}) {
        platform::mock::add_step([index] { platform::mock::select_menu_index(index); });
    }
    // An unknown id is expected to be refused by select_menu_item, unlike the three real ids
    // above.
    platform::mock::add_step([] { EXPECT_FALSE(platform::mock::select_menu_item("nope")); });
    app->run({});
    // The double click logs no up or down state, and the bad selections add no lines.
    EXPECT_EQ(log, (Log{"icon tray click left down", "icon tray click left up", "icon tray double_click left",
                        "icon tray click right up", "icon tray click middle down", "icon tray enter", "icon tray move",
                        "icon tray leave", "menu show mark=1 shown=1", "menu toggle_mute mark=1 shown=1",
                        "menu quit mark=1 shown=1"}));
}

// A check item created disabled and already marked: selecting it must neither call the handler nor
// change the mark.
TEST_F(TrayTest, DisabledItemsReportNothingAndKeepTheirMark) {
    platform::Builder builder;
    bool reported = false;
    builder.setup([&](const AppHandle& app) -> Result<void> {
        auto off = MenuItem::check(app, "off", "Off", false, true, std::nullopt);
        if (!off) return std::unexpected(off.error());
        auto menu = Menu::with_items(app, {*off});
        if (!menu) return std::unexpected(menu.error());
        pixels = test_pixels();
        auto built = TrayIconBuilder(icon_of(pixels))
                         .menu(*menu)
                         .on_menu_event([&](const AppHandle&, const std::string&) { reported = true; })
                         .build(app);
        if (!built) return std::unexpected(built.error());
        return {};
    });
    auto app = std::move(builder).build({});
    ASSERT_TRUE(app);
    platform::mock::add_step([] { platform::mock::select_menu_item("off"); });
    app->run({});
    EXPECT_FALSE(reported);
    EXPECT_TRUE(platform::mock::trays().back()->menu[0].checked);
    // Zero host updates shows the mark was never rewritten, not merely rewritten to the same
    // value.
    EXPECT_EQ(platform::mock::trays().back()->mark_updates, 0);
}

// With a package identifier set, the first icon takes it as its id and the second gets a "-2"
// suffix.
TEST_F(TrayTest, TheTrayShowsTheImageTheMenuAndTheLeftClickChoice) {
    platform::AppContext context;
    context.config.package.identifier = "tech.example.app";
    platform::Builder builder;
    builder.setup([&](const AppHandle& app) -> Result<void> {
        std::optional<MenuItem> unused;
        auto menu = five_entry_menu(app, unused, true);
        if (!menu) return std::unexpected(menu.error());
        auto rgba = test_pixels();
        auto first = TrayIconBuilder(icon_of(rgba)).menu(*menu).build(app);
        // The trays[0]->rgba check after run() expects the original pattern, so this zeroing must
        // not reach the first icon.
        rgba.assign(rgba.size(), 0);  // the icon has its own copy
        auto second = TrayIconBuilder(icon_of(test_pixels())).menu_on_left_click(false).build(app);
        if (!first || !second) return platform::fail("a tray icon could not be built");
        EXPECT_EQ(first->id(), "tech.example.app");
        EXPECT_EQ(second->id(), "tech.example.app-2");
        return {};
    });
    auto app = std::move(builder).build(std::move(context));
    ASSERT_TRUE(app);
    app->run({});

    const auto& trays = platform::mock::trays();
    ASSERT_EQ(trays.size(), 2u);
    EXPECT_EQ(trays[0]->width, kSide);
    EXPECT_EQ(trays[0]->height, kSide);
    EXPECT_EQ(trays[0]->rgba, test_pixels());
    // The first builder never calls menu_on_left_click, so it is expected to default to true.
    EXPECT_TRUE(trays[0]->menu_on_left_click);
    EXPECT_FALSE(trays[1]->menu_on_left_click);
    // The second icon was built without a menu, so the host shows no entries.
    EXPECT_TRUE(trays[1]->menu.empty());
    using K = MenuItemKind;
    const std::vector<std::tuple<std::string, K, std::string, bool>> expected = {
        {"show", K::normal, "Show", false},
        {"toggle_mute", K::normal, "Toggle Mute", false},
        {"autostart", K::check, "Start on Login", true},
        {"", K::separator, "", false},
        {"quit", K::normal, "Quit", false},
    };
    ASSERT_EQ(trays[0]->menu.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& entry = trays[0]->menu[i];
        // Only the check item carries a mark, and the separator has an empty id and label.
        EXPECT_EQ(std::tie(entry.id, entry.kind, entry.label, entry.checked), expected[i]) << "entry " << i;
        EXPECT_TRUE(entry.enabled);
    }
}

// An extension whose exit hook notes whether the tray icon was already gone.
class ExitWitness final : public platform::Extension {
public:
    // Stores a reference, so the optional must outlive the extension.
    explicit ExitWitness(std::optional<bool>& icon_removed) : icon_removed_(icon_removed) {}
    std::string_view key() const override { return "exit-witness"; }
    Result<platform::InitOutcome> init(const AppHandle&) override { return platform::InitOutcome::proceed(); }
    // Reads the newest tray's removed flag at the moment the exit hooks run.
    void on_exit(const AppHandle&) override { icon_removed_ = platform::mock::trays().back()->removed; }

private:
    std::optional<bool>& icon_removed_;
};

TEST_F(TrayTest, TheApplicationKeepsTheIconUntilExitAndRemovesItBeforeTheExitHooks) {
    std::optional<bool> removed_at_exit_hook;
    // Captured only by the menu handler. Its use count dropping back to 1 after run() shows the
    // handler closure was destroyed.
    auto sentinel = std::make_shared<int>(0);
    std::optional<TrayIcon> weak_icon;
    platform::Builder builder;
    builder.extension(std::make_unique<ExitWitness>(removed_at_exit_hook));
    builder.setup([&](const AppHandle& app) -> Result<void> {
        pixels = test_pixels();
        // The handler holds the application handle, as a real one does; the exit must still
        // release it.
        auto built = TrayIconBuilder(icon_of(pixels))
                         .on_menu_event([app, sentinel](const AppHandle&, const std::string&) {})
                         .build(app);
        if (!built) return std::unexpected(built.error());
        // After setup returns, this optional holds the only icon handle, so hosting can be queried
        // after exit without keeping the icon alive.
        weak_icon = *built;  // the only handle left, and it is weak
        return {};
    });
    auto app = std::move(builder).build({});
    ASSERT_TRUE(app);
    auto handle = app->handle();
    // Before exiting, the step checks that the icon is still shown and hosted while the app runs.
    platform::mock::add_step([&] {
        EXPECT_FALSE(platform::mock::trays().back()->removed);
        EXPECT_TRUE(weak_icon->is_hosted());
        EXPECT_TRUE(handle.tray_icons_hosted());
        handle.exit(0);
    });
    EXPECT_EQ(app->run({}), 0);
    // The hook saw removed == true, so the icon was taken down before exit hooks ran.
    EXPECT_EQ(removed_at_exit_hook, std::optional<bool>(true));
    EXPECT_TRUE(platform::mock::trays().back()->removed);
    EXPECT_FALSE(weak_icon->is_hosted());
    EXPECT_EQ(sentinel.use_count(), 1) << "the exit must release the tray's handlers";
    pixels = test_pixels();
    // Building through a handle of an app that has exited is expected to fail with this exact
    // message.
    auto late = TrayIconBuilder(icon_of(pixels)).build(handle);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message, "the application has exited");
}

// Expected order of the hosted flags: false with no icon; false, false with the host off; true,
// true once it is back; false when asked from another thread.
TEST_F(TrayTest, WithoutAHostTheIconIsNotHostedAndTheWindowCanStillBeMinimized) {
    platform::Builder builder;
    std::vector<bool> hosted;
    builder.setup([&](const AppHandle& app) -> Result<void> {
        hosted.push_back(app.tray_icons_hosted());  // no icon yet
        platform::mock::set_tray_host(false);
        pixels = test_pixels();
        auto built = TrayIconBuilder(icon_of(pixels)).build(app);
        if (!built) return std::unexpected(built.error());
        icon = *built;
        hosted.push_back(icon->is_hosted());
        hosted.push_back(app.tray_icons_hosted());
        platform::mock::set_tray_host(true);
        hosted.push_back(icon->is_hosted());
        hosted.push_back(app.tray_icons_hosted());
        // The query runs off the main thread and is expected to report false; join() keeps the
        // captured references valid.
        std::thread([&] { hosted.push_back(app.tray_icons_hosted()); }).join();  // main thread only

        auto url = platform::Url::parse("https://example.test/");
        if (!url) return std::unexpected(url.error());
        auto window = platform::WindowBuilder(app, "main", *url).build();
        if (!window) return std::unexpected(window.error());
        // The minimize result becomes setup's result, so a failure would make building the app
        // fail.
        return window->minimize();
    });
    auto app = std::move(builder).build({});
    ASSERT_TRUE(app);
    app->run({});
    EXPECT_EQ(hosted, (std::vector<bool>{false, false, false, true, true, false}));
    EXPECT_EQ(platform::mock::window("main")->calls, (Log{"minimize"}));
    EXPECT_TRUE(platform::mock::window("main")->minimized);
}

TEST_F(TrayTest, ItemsMenusAndIconsAreMadeAndChangedOnTheMainThreadOnly) {
    platform::Builder builder;
    std::vector<std::string> errors;
    builder.setup([&](const AppHandle& app) -> Result<void> {
        // Created on the main thread, so the worker can try to change an item that exists.
        auto mark = MenuItem::check(app, "mark", "Mark", true, false, std::nullopt);
        if (!mark) return std::unexpected(mark.error());
        pixels = test_pixels();
        // Every call in this thread breaks the main-thread rule; the errors are recorded in call
        // order and the thread is joined before anything is checked.
        std::thread([&] {
            auto note = [&](const auto& result) { errors.push_back(result ? "ok" : result.error().message); };
            note(MenuItem::normal(app, "a", "A", true, std::nullopt));
            note(MenuItem::check(app, "b", "B", true, false, std::nullopt));
            note(MenuItem::separator(app));
            note(Menu::with_items(app, {*mark}));
            note(mark->set_checked(true));
            note(TrayIconBuilder(icon_of(pixels)).build(app));
        }).join();
        // The off-thread set_checked(true) left the mark unchanged.
        EXPECT_FALSE(mark->is_checked());
        return {};
    });
    auto app = std::move(builder).build({});
    ASSERT_TRUE(app);
    app->run({});
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "menu items must be created on the main thread",
                          "menu items must be created on the main thread",
                          "menu items must be created on the main thread",
                          "menus must be created on the main thread",
                          "menu items must be changed on the main thread of a running application",
                          "tray icons must be built on the main thread",
                      }));
    // The refused off-thread build left the mock with no tray at all.
    EXPECT_TRUE(platform::mock::trays().empty());
}

TEST_F(TrayTest, BadInputGetsAClearErrorAndChangesNothing) {
    platform::Builder builder;
    std::vector<std::pair<std::string, std::string>> outcomes;
    builder.setup([&](const AppHandle& app) -> Result<void> {
        // A second app, so there are items and a menu that belong to a different application.
        auto other_app = platform::Builder().build({});
        if (!other_app) return std::unexpected(other_app.error());
        auto foreign = MenuItem::normal(other_app->handle(), "x", "X", true, std::nullopt);
        auto plain = MenuItem::normal(app, "plain", "Plain", true, std::nullopt);
        if (!foreign || !plain) return platform::fail("items could not be created");
        auto foreign_menu = Menu::with_items(other_app->handle(), {*foreign});
        if (!foreign_menu) return std::unexpected(foreign_menu.error());
        const auto good = test_pixels();
        // 2048 x 2048 x 4 bytes is 16,777,216, a complete buffer for its size, so only the
        // dimension limit can reject it.
        const std::vector<std::uint8_t> big(std::size_t{2048} * 2048 * 4);
        const std::vector<std::uint8_t> empty;

        auto expect_error = [&](std::string name, auto result) {
            outcomes.emplace_back(std::move(name), result ? std::string("ok") : result.error().message);
        };
        expect_error("empty id", MenuItem::normal(app, "", "L", true, std::nullopt));
        expect_error("ill-formed label", MenuItem::normal(app, "id", "\xff\xfe", true, std::nullopt));
        expect_error("NUL in label", MenuItem::check(app, "id", std::string("a\0b", 3), true, false, std::nullopt));
        expect_error("ill-formed accelerator", MenuItem::normal(app, "id", "L", true, std::string("\xc0\x80")));
        expect_error("mark on a normal item", plain->set_checked(true));
        expect_error("item of another app", Menu::with_items(app, {*plain, *foreign}));
        expect_error("menu of another app", TrayIconBuilder(icon_of(good)).menu(*foreign_menu).build(app));
        expect_error("empty image", TrayIconBuilder(platform::Icon{0, 0, empty}).build(app));
        // Ten bytes where 32 x 32 x 4 = 4096 are needed; the error quotes both numbers.
        expect_error("short image", TrayIconBuilder(platform::Icon{kSide, kSide, std::span(good).first(10)}).build(app));
        expect_error("huge image", TrayIconBuilder(platform::Icon{2048, 2048, big}).build(app));
        // Makes the next tray build fail with this message, which the builder is expected to pass
        // on unchanged.
        platform::mock::fail_next_tray("no tray here");
        expect_error("backend failure", TrayIconBuilder(icon_of(good)).build(app));
        // Every build above failed, so no icon is hosted.
        EXPECT_FALSE(app.tray_icons_hosted());
        return {};
    });
    auto app = std::move(builder).build({});
    ASSERT_TRUE(app);
    app->run({});
    EXPECT_EQ(outcomes, (std::vector<std::pair<std::string, std::string>>{
                            {"empty id", "a menu item needs a non-empty id"},
                            {"ill-formed label", "the menu item's label must be UTF-8 text without NUL characters"},
                            {"NUL in label", "the menu item's label must be UTF-8 text without NUL characters"},
                            {"ill-formed accelerator",
                             "the menu item's accelerator must be UTF-8 text without NUL characters"},
                            {"mark on a normal item", "menu item 'plain' has no check mark"},
                            {"item of another app", "menu item 'x' belongs to another application"},
                            {"menu of another app", "the tray icon's menu belongs to another application"},
                            {"empty image", "the tray icon's image is empty"},
                            {"short image", "the tray icon's image has 10 bytes where 32 x 32 RGBA pixels need 4096"},
                            {"huge image", "the tray icon's image is larger than 1024 x 1024 pixels"},
                            {"backend failure", "no tray here"},
                        }));
    // None of the rejected inputs left a tray behind in the mock.
    EXPECT_TRUE(platform::mock::trays().empty());
}

}  // namespace
