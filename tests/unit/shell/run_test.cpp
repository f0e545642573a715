/*
 * Tests run_with, the shell's start-up entry point, on the mock platform with the in-memory
 * extensions from shell_services.hpp. A good run must build exactly one main window with fixed
 * options, grab the push-to-talk shortcut once and create one tray. It must then keep going until
 * the mock loop runs out of work, and end with status 0. A table of start-up failures checks, for
 * each stage, the exact stderr text and exit status, and shows that the window is built before the
 * shortcut and the tray after it. A separate test checks the generated application context: its
 * package identity, its settings that are all off, and its decoded 32 by 32 icon.
 */
#include <gtest/gtest.h>

#include "orvane/bridge.hpp"
#include "orvane/generated_context.hpp"
#include "orvane/push_to_talk.hpp"
#include "orvane/run.hpp"
#include "platform/mock.hpp"
#include "shell_services.hpp"

namespace {

class RunTest : public ::testing::Test {
protected:
    // The mock's windows, trays and failure switches are global, so resetting before each test
    // keeps one test's windows and armed failures out of the next.
    void SetUp() override { platform::mock::reset(); }
};

TEST_F(RunTest, BuildsTheMainWindowThenPushToTalkThenTheTrayAndKeepsRunning) {
    shell_test::World world;
    // run_with takes a context factory rather than a built context, so a factory that fails can be
    // tested too (the "context" case below).
    EXPECT_EQ(orvane::run_with(orvane::generated::make_app_context, shell_test::extensions(world)), 0);
    // World records each grab that succeeds, so a one-element vector shows the shortcut was
    // grabbed exactly once and nothing else was grabbed.
    EXPECT_EQ(world.grabbed, (std::vector<platform::ext::Shortcut>{orvane::kPushToTalkShortcut}));
    ASSERT_EQ(platform::mock::trays().size(), 1u);
    // The generated config lists no windows (checked in the last test), so this single window must
    // be the one the shell builds itself.
    ASSERT_EQ(platform::mock::windows().size(), 1u) << "the platform opens no window of its own";
    const auto& window = *platform::mock::windows().front();
    const auto& o = window.options;
    EXPECT_EQ(o.label, "main");
    EXPECT_EQ(o.url.href(), "https://app.orvane.app/");
    EXPECT_EQ(o.title, "Orvane");
    EXPECT_EQ(o.inner_size.width, 1440);
    EXPECT_EQ(o.inner_size.height, 900);
    ASSERT_TRUE(o.min_inner_size);
    EXPECT_EQ(o.min_inner_size->width, 1024);
    EXPECT_EQ(o.min_inner_size->height, 720);
    EXPECT_FALSE(o.background_throttling);
    // The expected script is built from the generated version, so a version change alters it
    // without any edit here.
    EXPECT_EQ(o.initialization_scripts, (std::vector<std::string>{orvane::bridge_script(orvane::generated::kVersion)}));
    // Only the presence of the navigation and new-window handlers is checked here, not what they
    // decide.
    EXPECT_TRUE(o.on_navigation);
    EXPECT_TRUE(o.on_new_window);
    EXPECT_TRUE(window.visible);
    // The tray test for quit expects the opposite, because there the loop ends on an exit request
    // rather than by going idle.
    EXPECT_TRUE(platform::mock::stopped_idle()) << "nothing but an exit request ends the loop";
}

TEST_F(RunTest, StartUpFailuresPrintTheirLineAndEndWithTheirStatus) {
    // Each case arranges one failure, runs the start-up with stderr captured, and compares the
    // whole text and the status; a failing context ends with 101 and every later stage ends with
    // 1.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        orvane::ContextFactory context;
        int status;
        std::string stderr_text;
    } cases[] = {
        {"context", [] {}, 
         []() -> platform::Result<platform::AppContext> {
             // "0.2" has no patch part, so parsing fails and the factory passes the parse error
             // on; run_with adds its own prefix and returns 101.
             auto version = platform::SemVer::parse("0.2");
             if (!version) return std::unexpected(version.error());
             return platform::AppContext{};
         },
         101, "the generated application context failed during its creation: invalid version \"0.2\": "
              "expected MAJOR.MINOR.PATCH\n"},
        {"build", [] { platform::mock::fail_ui("cannot open the display"); }, orvane::generated::make_app_context, 1,
         "error while running Orvane: cannot open the display\n"},
        {"setup", [] { platform::mock::fail_next_window("the engine refused"); }, orvane::generated::make_app_context, 1,
         "Failed to setup app: error encountered during setup hook: the engine refused\n"},
        {"shortcut taken", [] {}, orvane::generated::make_app_context, 1,
         "Failed to setup app: error encountered during setup hook: Alt+Shift+P is held by another program\n"},
        {"tray", [] { platform::mock::fail_next_tray("no notification area"); }, orvane::generated::make_app_context, 1,
         "Failed to setup app: error encountered during setup hook: no notification area\n"},
    };
    // The fixture resets only once per test, so each case resets the mock again before arming its
    // own failure.
    for (const auto& c : cases) {
        platform::mock::reset();
        c.arrange();
        shell_test::World world;
        // This failure goes through World and not the mock, because grabs are made by FakeHotkeys,
        // and a non-empty grab_error makes every grab fail with that text.
        if (std::string(c.name) == "shortcut taken") world.grab_error = "Alt+Shift+P is held by another program";
        // Capture must start before run_with so that the line printed during start-up is caught;
        // GetCapturedStderr ends the capture.
        testing::internal::CaptureStderr();
        EXPECT_EQ(orvane::run_with(c.context, shell_test::extensions(world)), c.status) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.name;
        // One window and no tray show that start-up stops at the first failing step, which comes
        // after the window and before the tray.
        if (std::string(c.name) == "shortcut taken") {
            EXPECT_EQ(platform::mock::windows().size(), 1u) << "the window comes before the shortcut";
            EXPECT_TRUE(platform::mock::trays().empty()) << "the tray comes after the shortcut";
        }
    }
}

// A plain test with no fixture, since it only calls the factory and never touches the mock
// platform.
TEST(GeneratedContext, CarriesTheIdentityAndKeepsEverySettingOff) {
    auto context = orvane::generated::make_app_context();
    ASSERT_TRUE(context);
    const auto& package = context->config.package;
    EXPECT_EQ(package.product_name, "Orvane");
    EXPECT_EQ(package.identifier, "tech.dovrent.orvane");
    EXPECT_EQ(package.version.to_string(), "0.2.0");
    // Ties kVersion to the package version, so the bridge script in the first test and the config
    // cannot disagree.
    EXPECT_EQ(package.version.to_string(), orvane::generated::kVersion);
    EXPECT_EQ(package.description, "Native shell for the Orvane web app");
    EXPECT_EQ(package.package_name, "orvane-desktop");
    EXPECT_EQ(package.authors, "");

    const auto& app = context->config.app;
    // The config lists no windows and no tray icon; the shell creates the main window and the tray
    // at run time, as the first test shows.
    EXPECT_TRUE(app.windows.empty());
    EXPECT_FALSE(app.tray_icon);
    EXPECT_FALSE(app.security.global_script_interface);
    EXPECT_FALSE(app.security.content_security_policy);
    EXPECT_FALSE(app.security.dev_content_security_policy);
    EXPECT_FALSE(app.security.freeze_prototype);
    EXPECT_TRUE(app.security.asset_headers.empty());
    EXPECT_FALSE(app.security.asset_protocol);
    EXPECT_TRUE(app.security.asset_protocol_scope.empty());
    EXPECT_FALSE(app.security.isolation);
    EXPECT_TRUE(app.security.capabilities.empty());

    EXPECT_EQ(context->config.build.asset_dir, "../static");
    EXPECT_FALSE(context->config.build.dev_url);
    // The bundle icon paths are relative to the build, like the asset directory above.
    EXPECT_EQ(context->config.bundle.icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_TRUE(context->config.extensions.empty());

    const auto& icon = context->default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 4096 = 32 × 32 pixels × 4 bytes per RGBA pixel.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    bool has_opaque = false, has_transparent = false;
    // Starting at 3 and stepping by 4 visits only the alpha byte of each pixel: indices 3, 7, …,
    // 4095.
    for (std::size_t i = 3; i < icon.rgba.size(); i += 4) {
        has_opaque |= icon.rgba[i] == 255;
        has_transparent |= icon.rgba[i] == 0;
    }
    EXPECT_TRUE(has_opaque && has_transparent) << "the decoded icon should be a shape on a clear background";
}

}  // namespace
