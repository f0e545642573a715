#pragma once
// In-memory services for the shell's extensions, so the shell's start-up and handlers run on
// the mock backend without a display, a registry or a URL handler.

#include <memory>
#include <string>
#include <vector>

#include "ext/global-shortcut/hotkey_source.hpp"
#include "ext/opener/url_launcher.hpp"
#include "in_memory_registry_store.hpp"
#include "orvane/generated_context.hpp"
#include "orvane/handlers.hpp"
#include "orvane/run.hpp"
#include "platform/builder.hpp"
#include "platform/mock.hpp"

namespace shell_test {

struct World {
    std::vector<std::string> opened;                          // URLs handed to the system
    std::vector<platform::ext::Shortcut> grabbed;             // system-wide grabs
    std::string grab_error;                                   // non-empty: every grab fails with it
    platform::ext::HotkeySource::PressHandler press;          // what the system would call
    autostart_test::Registry registry;                        // the login entry's store
};

class RecordingLauncher final : public platform::ext::UrlLauncher {
public:
    explicit RecordingLauncher(World& world) : world_(world) {}
    platform::Result<void> launch(const platform::Url& url) override {
        world_.opened.push_back(url.href());
        return {};
    }

private:
    World& world_;
};

class FakeHotkeys final : public platform::ext::HotkeySource {
public:
    explicit FakeHotkeys(World& world) : world_(world) {}
    void set_press_handler(PressHandler handler) override { world_.press = std::move(handler); }
    platform::Result<void> grab(std::uint32_t, const platform::ext::Shortcut& shortcut) override {
        if (!world_.grab_error.empty()) return platform::fail(world_.grab_error);
        world_.grabbed.push_back(shortcut);
        return {};
    }
    platform::Result<std::unique_ptr<platform::ext::KeyProbe>> key_probe(platform::ext::KeyCode) override {
        return platform::fail("no keyboard here");
    }

private:
    World& world_;
};

// The shell's four extensions on in-memory services (the single-instance claim is real, in
// the private runtime folder the test runner gives these tests).
inline orvane::Extensions extensions(World& world) {
    return {
        std::make_unique<platform::ext::SingleInstance>(orvane::on_handoff),
        std::make_unique<platform::ext::Opener>(std::make_unique<RecordingLauncher>(world)),
        std::make_unique<platform::ext::Autostart>(std::vector<std::string>{}, std::nullopt,
                                                   std::make_unique<autostart_test::InMemoryRegistryStore>(world.registry)),
        std::make_unique<platform::ext::GlobalShortcut>(std::vector<platform::ext::Shortcut>{}, orvane::on_shortcut,
                                                        std::make_unique<FakeHotkeys>(world)),
    };
}

// Builds an application the way the shell does (without the single-instance claim), runs
// `step` on the main thread after setup, and lets the loop run until it has nothing left to
// do or exit is requested. Returns the run's status.
inline int run_step(World& world, const std::function<void(const platform::AppHandle&)>& step, bool with_setup = true) {
    auto services = extensions(world);
    platform::Builder builder;
    builder.extension(std::move(services.opener))
        .extension(std::move(services.autostart))
        .extension(std::move(services.global_shortcut))
        .on_window_event(orvane::on_window_event);
    if (with_setup) builder.setup(orvane::setup);
    auto app = std::move(builder).build(*orvane::generated::make_app_context());
    if (!app) return -1;
    auto handle = app->handle();
    platform::mock::add_step([handle, step] { step(handle); });
    return app->run({});
}

}  // namespace shell_test
