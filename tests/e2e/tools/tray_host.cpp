// A stand-in for the desktop's tray host on the session bus: it owns the
// StatusNotifierWatcher name, accepts every item and prints "registered NAME" for each, so an
// end-to-end test can find the shell's tray icon and drive it with gdbus.
#include <gio/gio.h>

#include <cstdio>

#include "fake_watcher.hpp"

int main() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "tray_host: no session bus: %s\n", error ? error->message : "unknown");
        return 1;
    }
    tray_test::FakeWatcher watcher(bus);
    std::size_t reported = 0;
    bool announced = false;
    GMainContext* context = g_main_context_default();
    while (true) {  // ends when the test kills it
        g_main_context_iteration(context, TRUE);
        if (watcher.owns_name() && !announced) {
            std::printf("watching\n");
            announced = true;
        }
        while (reported < watcher.registered().size()) std::printf("registered %s\n", watcher.registered()[reported++].c_str());
        std::fflush(stdout);
    }
}
