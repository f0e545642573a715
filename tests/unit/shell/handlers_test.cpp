#include <gtest/gtest.h>

#include "orvane/handlers.hpp"
#include "platform/builder.hpp"
#include "platform/mock.hpp"
#include "shell_services.hpp"

namespace {

using platform::AppHandle;

// The shell's handlers on a mock application built the way the shell builds it.
class ShellHandlers : public ::testing::Test {
protected:
    void SetUp() override { platform::mock::reset(); }

    void run_step(const std::function<void(const AppHandle&)>& step, bool with_setup = true) {
        shell_test::run_step(world_, step, with_setup);
    }

    shell_test::World world_;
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
