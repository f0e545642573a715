#include <gtest/gtest.h>

#include "orvane/handlers.hpp"
#include "platform/builder.hpp"
#include "platform/mock.hpp"

namespace {

using platform::AppHandle;

// The shell's handlers on a mock application built the way the shell builds it.
class ShellHandlers : public ::testing::Test {
protected:
    void SetUp() override { platform::mock::reset(); }

    // Runs `step` on the main thread after setup, then lets the loop go idle.
    void run_step(std::function<void(const AppHandle&)> step, bool with_setup = true) {
        platform::Builder builder;
        builder.on_window_event(orvane::on_window_event);
        if (with_setup) builder.setup(orvane::setup);
        auto app = std::move(builder).build({});
        ASSERT_TRUE(app);
        auto handle = app->handle();
        platform::mock::add_step([handle, step] { step(handle); });
        app->run({});
    }
};

TEST_F(ShellHandlers, CloseRequestHidesAnyWindowAndKeepsIt) {
    run_step([](const AppHandle& app) {
        auto url = platform::Url::parse("https://app.orvane.app/other");
        ASSERT_TRUE(url);
        ASSERT_TRUE(platform::WindowBuilder(app, "other", *url).build());
        for (const char* label : {"main", "other"}) {
            platform::mock::request_close(label);
            auto record = platform::mock::window(label);
            EXPECT_FALSE(record->visible) << label;
            EXPECT_FALSE(record->destroyed) << label;
            EXPECT_EQ(record->calls, (std::vector<std::string>{"hide"})) << label;
            EXPECT_TRUE(app.window(label)) << label << " must still be found by its label";
        }
    });
}

TEST_F(ShellHandlers, HandoffRestoresAndFocusesButNeverShowsAHiddenWindow) {
    struct Case {
        const char* name;
        bool minimized, hidden;
        bool visible_after, minimized_after, focused_after;
    } cases[] = {
        {"minimised", true, false, true, false, true},
        {"visible", false, false, true, false, true},
        {"hidden", false, true, false, false, false},
    };
    for (const auto& c : cases) {
        platform::mock::reset();
        run_step([&](const AppHandle& app) {
            platform::mock::set_minimized("main", c.minimized);
            if (c.hidden) platform::mock::request_close("main");
            orvane::on_handoff(app, {"--flag", "file.txt"}, "/some/where");
            auto record = platform::mock::window("main");
            EXPECT_EQ(record->visible, c.visible_after) << c.name;
            EXPECT_EQ(record->minimized, c.minimized_after) << c.name;
            EXPECT_EQ(record->focused, c.focused_after) << c.name;
            EXPECT_EQ(std::count(record->calls.begin(), record->calls.end(), "show"), 0) << c.name;
        });
    }
}

TEST_F(ShellHandlers, HandoffBeforeTheWindowExistsDoesNothing) {
    run_step([](const AppHandle& app) { orvane::on_handoff(app, {}, ""); }, /*with_setup=*/false);
    EXPECT_TRUE(platform::mock::windows().empty());
}

}  // namespace
