// The global-shortcut extension on this system's hotkey source, with the desktop portal played
// by tests/support/portal_standin on a private session bus (and no X display, so nothing but the
// portal can work). Each test is its own process with its own bus.

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_session.hpp"
#include "platform/builder.hpp"
#include "platform/ext/global_shortcut.hpp"
#include "platform/mock.hpp"
#include "shortcut_recorder.hpp"

namespace {

using platform::AppHandle;
using platform::ext::GlobalShortcut;
using platform::ext::KeyCode;
using platform::ext::Shortcut;
using platform::ext::ShortcutState;
using test_support::Child;
using test_support::pump_until;

constexpr Shortcut kPushToTalk{platform::ext::kAlt | platform::ext::kShift, KeyCode::key_p};

// Standard error of this process, collected in a file while the object lives.
class StderrCapture {
public:
    StderrCapture() : path_(std::string(g_get_tmp_dir()) + "/portal-test-stderr-" + std::to_string(::getpid())) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        std::FILE* file = std::fopen(path_.c_str(), "w");
        ::dup2(::fileno(file), 2);
        std::fclose(file);
    }
    ~StderrCapture() {
        restore();
        std::remove(path_.c_str());
    }
    std::string text() {
        std::fflush(stderr);
        std::ifstream in(path_);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

private:
    std::string path_;
    int saved_ = -1;
};

class PortalGlobalShortcut : public ::testing::Test {
protected:
    void SetUp() override {
        platform::mock::reset();
        ASSERT_TRUE(session.start()) << session.error();
        // This process is the application: its session bus is the private one, and it has no X
        // display to fall back on.
        setenv("DBUS_SESSION_BUS_ADDRESS", session.bus_address().c_str(), 1);
        unsetenv("DISPLAY");
    }

    void start_portal(std::vector<std::string> args = {}) {
        args.insert(args.begin(), PORTAL_STANDIN_PATH);
        portal = Child::spawn(args, session.app_env(), false);
        ASSERT_TRUE(portal && portal->wait_for_line("ready"));
    }

    // The application with the extension; `body` runs on the main thread once the loop turns,
    // and the application exits when it returns.
    void run(const std::function<void(const AppHandle&, GlobalShortcut&)>& body) {
        platform::Builder builder;
        builder.extension(std::make_unique<GlobalShortcut>(std::vector<Shortcut>{}, recorder.handler()));
        auto app = std::move(builder).build({});
        ASSERT_TRUE(app);
        auto handle = app->handle();
        platform::mock::add_step([&body, handle] {
            body(handle, *handle.extension<GlobalShortcut>());
            handle.exit(0);
        });
        app->run({});
    }

    // The one line starting with `prefix`, once the portal has printed it.
    std::string portal_line(const std::string& prefix) {
        std::string found;
        pump_until([&] {
            for (const auto& line : portal->lines()) {
                if (line.starts_with(prefix)) found = line;
            }
            return !found.empty();
        });
        return found;
    }

    void signal(const char* method, const std::string& session_path, const std::string& id) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            session.bus(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "tech.dovrent.test.PortalStandin", method, g_variant_new("(os)", session_path.c_str(), id.c_str()), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        ASSERT_TRUE(reply) << error->message;
        g_variant_unref(reply);
    }

    std::vector<ShortcutState> states() {
        std::vector<ShortcutState> out;
        for (const auto& event : recorder.events()) out.push_back(event.state);
        return out;
    }

    bool wait_events(std::size_t count) {
        return pump_until([&] { return recorder.count() >= count; });
    }

    test_support::Session session;
    std::unique_ptr<Child> portal;
    test::ShortcutRecorder recorder;
};

TEST_F(PortalGlobalShortcut, BindsTheShortcutAndTurnsActivationsIntoOnePressAndOneRelease) {
    start_portal();
    run([&](const AppHandle&, GlobalShortcut& shortcuts) {
        ASSERT_TRUE(shortcuts.register_shortcut(kPushToTalk));
        const std::string bind = portal_line("bind ");
        ASSERT_FALSE(bind.empty()) << "the shortcut was never bound";
        const std::string created = portal_line("create-session ");
        const std::string ours = created.substr(created.find(' ') + 1);
        EXPECT_EQ(bind, "bind " + ours + " shortcut-1 Alt+Shift+P ALT+SHIFT+p");

        // Held: the portal may say Activated again; let go twice; a signal of another session.
        signal("Activate", ours, "shortcut-1");
        signal("Activate", ours, "shortcut-1");
        signal("Activate", "/org/freedesktop/portal/desktop/session/1_99/other", "shortcut-1");
        signal("Activate", ours, "shortcut-7");
        signal("Deactivate", ours, "shortcut-1");
        signal("Deactivate", ours, "shortcut-1");
        // The next press is the marker that everything before it has been handled.
        signal("Activate", ours, "shortcut-1");
        ASSERT_TRUE(wait_events(3));
        EXPECT_EQ(states(), (std::vector{ShortcutState::pressed, ShortcutState::released, ShortcutState::pressed}));
        for (const auto& event : recorder.events()) {
            EXPECT_EQ(event.shortcut, kPushToTalk);
            EXPECT_TRUE(event.on_main_thread);
        }
        EXPECT_FALSE(shortcuts.register_shortcut(Shortcut{platform::ext::kControl, KeyCode::key_p}))
            << "a session's shortcuts are given once";
    });
    EXPECT_FALSE(portal_line("closed ").empty()) << "the session is closed when the application ends";
}

TEST_F(PortalGlobalShortcut, AUserWhoDeclinesIsToldOnceAndNothingIsReported) {
    start_portal({"--bind-response", "1"});
    StderrCapture captured;
    run([&](const AppHandle&, GlobalShortcut& shortcuts) {
        ASSERT_TRUE(shortcuts.register_shortcut(kPushToTalk));
        ASSERT_TRUE(pump_until([&] { return captured.text().find('\n') != std::string::npos; }));
    });
    captured.restore();
    EXPECT_EQ(captured.text(),
              "[platform] global shortcuts: the desktop did not bind Alt+Shift+P: the user declined; push-to-talk and "
              "other global shortcuts stay off\n");
    EXPECT_TRUE(recorder.events().empty());
}

TEST_F(PortalGlobalShortcut, WithoutThePortalAndWithoutAnXDisplayTheErrorSaysBoth) {
    run([&](const AppHandle&, GlobalShortcut& shortcuts) {
        auto registered = shortcuts.register_shortcut(kPushToTalk);
        ASSERT_FALSE(registered);
        EXPECT_EQ(registered.error().message,
                  "cannot register global shortcuts: cannot open the X display (DISPLAY is not set) (the desktop "
                  "offers no global shortcuts portal either)");
    });
}

}  // namespace
