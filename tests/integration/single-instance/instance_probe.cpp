// A tiny application for the two-process tests: the real single-instance extension on the
// in-memory backend. It prints what happens to it on standard output, one line each:
//   ready <pid>                     initialised as a full instance (first, or not reachable)
//   handoff-begin                   a hand-off reached the callback
//   handoff <cwd>\t<arg>\t<arg>…    the callback's arguments, once it returns
// It runs until SIGTERM, then exits through the platform's exit cleanup. A second launch ends
// with the extension's status and prints nothing.
// Environment: PROBE_KEY (the application identifier), PROBE_BLOCK_FILE (the callback waits
// until this file exists, so a test can hold a sender while the callback runs),
// PROBE_HANDOFF_DELAY_MS (the callback takes this long: a busy main thread).

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/builder.hpp"
#include "platform/ext/single_instance.hpp"
#include "platform/mock.hpp"

namespace {

volatile std::sig_atomic_t g_stop = 0;  // set by SIGTERM, read by the loop's polling step

void on_sigterm(int) { g_stop = 1; }

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void on_handoff(const platform::AppHandle& app, std::vector<std::string> args, std::string cwd) {
    if (!app.on_main_thread()) say("handoff-off-main-thread");
    say("handoff-begin");
    if (const char* delay = std::getenv("PROBE_HANDOFF_DELAY_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    }
    if (const char* block = std::getenv("PROBE_BLOCK_FILE")) {
        for (int i = 0; i < 6000 && !std::filesystem::exists(block); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::string line = "handoff " + cwd;
    for (const auto& arg : args) line += "\t" + arg;
    say(line);
}

// Keeps the in-memory loop turning (it stops when it runs out of work) until SIGTERM; tasks
// dispatched by the extension run between two turns.
void keep_running(platform::AppHandle app) {
    platform::mock::add_step([app] {
        if (g_stop) {
            app.exit(0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        keep_running(app);
    });
}

}  // namespace

int main() {
    std::signal(SIGTERM, on_sigterm);
    platform::AppContext context;
    const char* key = std::getenv("PROBE_KEY");
    context.config.package.identifier = key ? key : "tech.example.probe";
    context.config.package.product_name = "Probe";

    platform::Builder builder;
    builder.extension(std::make_unique<platform::ext::SingleInstance>(on_handoff))
        .setup([](const platform::AppHandle& app) -> platform::Result<void> {
            say("ready " + std::to_string(::getpid()));
            keep_running(app);
            return {};
        });
    auto app = std::move(builder).build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "error while running Probe: %s\n", app.error().message.c_str());
        return EXIT_FAILURE;
    }
    return app->run({});
}
