// Push-to-talk latency of the global-shortcut extension on the real X11 adapter: from the key
// event sent to a private Xvfb (through XTest) to the handler call, for the press (delivered by
// the main loop) and for the release (found by the watcher's 50 ms look). Prints figures only.
//
// Run: build/tests/bench/push_to_talk_latency [presses]

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "platform/builder.hpp"
#include "platform/ext/global_shortcut.hpp"
#include "platform/mock.hpp"
#include "x_client.hpp"
#include "xvfb_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using platform::ext::ShortcutState;

constexpr platform::ext::Shortcut kPushToTalk{platform::ext::kAlt | platform::ext::kShift,
                                              platform::ext::KeyCode::key_p};

struct Stamps {
    std::atomic<Clock::rep> pressed{0};
    std::atomic<Clock::rep> released{0};
};

double ms(Clock::rep from, Clock::rep to) {
    return std::chrono::duration<double, std::milli>(Clock::duration(to - from)).count();
}

void print(const char* what, std::vector<double> values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))]; };
    std::printf("%-8s n=%zu  min %.3f  median %.3f  p90 %.3f  max %.3f  (ms)\n", what, values.size(), values.front(),
                at(0.5), at(0.9), values.back());
}

// Turns the main loop until `done`, blocking in poll as the application's loop does; a slow
// timer only lets a lost event end the run instead of hanging it.
template <class Done>
bool pump_until(Done done) {
    guint wake = g_timeout_add(100, [](gpointer) { return gboolean{G_SOURCE_CONTINUE}; }, nullptr);
    auto guard = Clock::now() + std::chrono::seconds(10);
    while (!done() && Clock::now() < guard) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(wake);
    return done();
}

// The release is stamped on the watcher thread; the main thread only waits for it.
template <class Done>
bool wait_until(Done done) {
    auto guard = Clock::now() + std::chrono::seconds(10);
    while (!done() && Clock::now() < guard) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    int presses = argc > 1 ? std::atoi(argv[1]) : 60;
    test::XvfbServer xvfb;
    if (xvfb.start().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    // The X11 grab is what is measured: no session bus, so no desktop portal is picked.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-bench-bus", 1);
    test::XClient keyboard(xvfb.display());

    Stamps stamps;
    platform::Builder builder;
    builder.extension(std::make_unique<platform::ext::GlobalShortcut>(
        std::vector<platform::ext::Shortcut>{kPushToTalk},
        [&stamps](const platform::AppHandle&, const platform::ext::Shortcut&, ShortcutState state) {
            auto now = Clock::now().time_since_epoch().count();
            (state == ShortcutState::pressed ? stamps.pressed : stamps.released).store(now);
        }));
    auto app = std::move(builder).build({});
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().message.c_str());
        return 1;
    }

    std::vector<double> press_ms, release_ms;
    platform::mock::add_step([&] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> hold_ms(80, 180);  // spreads the release over the look interval
        keyboard.key(XK_Alt_L, true);
        keyboard.key(XK_Shift_L, true);
        for (int i = 0; i < presses; ++i) {
            stamps.pressed = 0;
            stamps.released = 0;
            auto sent = Clock::now().time_since_epoch().count();
            keyboard.key(XK_p, true);
            if (!pump_until([&] { return stamps.pressed.load() != 0; })) break;
            press_ms.push_back(ms(sent, stamps.pressed));

            std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms(random)));
            sent = Clock::now().time_since_epoch().count();
            keyboard.key(XK_p, false);
            if (!wait_until([&] { return stamps.released.load() != 0; })) break;
            release_ms.push_back(ms(sent, stamps.released));
        }
        keyboard.key(XK_Shift_L, false);
        keyboard.key(XK_Alt_L, false);
    });
    app->run({});

    std::printf("push-to-talk latency, key event sent to handler call (private Xvfb, XTest)\n");
    print("pressed", press_ms);
    print("released", release_ms);
    return press_ms.size() == static_cast<std::size_t>(presses) ? 0 : 1;
}
