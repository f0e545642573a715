// A tiny application for the multi-process tests: the real single-instance extension on the
// in-memory backend. It prints what happens to it on standard output (UTF-8), one line each:
//   ready <pid>                     initialised as a full instance (first, or not reachable)
//   handoff-begin                   a hand-off reached the callback
//   handoff <cwd>\t<arg>\t<arg>…    the callback's arguments, once it returns
//   self <case> <answer>            with PROBE_SELF_SEND: what the receiver answered to a
//                                   malformed WM_COPYDATA sent from its own thread (no system
//                                   marshalling in between, so the receiver sees it as sent)
// The in-memory loop does not take Win32 messages, so each of its steps takes this thread's
// messages (the receiver's WM_COPYDATA among them). It runs until the file PROBE_STOP_FILE
// exists, then exits through the platform's exit cleanup. A second launch ends with the
// extension's status and prints nothing.
// Environment: PROBE_KEY (the application identifier), PROBE_STOP_FILE, PROBE_BLOCK_FILE (the
// callback waits until this file exists, so a test can hold a sender while the callback runs).

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/utf16_windows.hpp"
#include "platform/builder.hpp"
#include "platform/ext/single_instance.hpp"
#include "platform/mock.hpp"

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

bool file_exists(const char* path) {
    return path && ::GetFileAttributesW(platform::os::to_utf16(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void on_handoff(const platform::AppHandle& app, std::vector<std::string> args, std::string cwd) {
    if (!app.on_main_thread()) say("handoff-off-main-thread");
    say("handoff-begin");
    const char* block = std::getenv("PROBE_BLOCK_FILE");
    // Bounded, so a forgotten probe ends by itself.
    for (int i = 0; block && i < 12000 && !file_exists(block); ++i) ::Sleep(10);
    std::string line = "handoff " + cwd;
    for (const auto& arg : args) line += "\t" + arg;
    say(line);
}

// Messages another process cannot deliver as they are: the system copies the data across and
// mends or refuses what would not copy.
void send_malformed_to_self(const std::string& key) {
    const std::wstring window_class = platform::os::to_utf16(key + "-sic");
    const std::wstring title = platform::os::to_utf16(key + "-siw");
    HWND receiver = ::FindWindowW(window_class.c_str(), title.c_str());
    if (!receiver) {
        say("self no-window");
        return;
    }
    char byte = 'x';
    COPYDATASTRUCT null_data{1542, 5, nullptr};
    COPYDATASTRUCT oversize{1542, 1024 * 1024 + 1, &byte};
    const auto answer = [receiver](const COPYDATASTRUCT* data) {
        return std::to_string(::SendMessageW(receiver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(data)));
    };
    say("self null-struct " + answer(nullptr));
    say("self null-data " + answer(&null_data));
    say("self oversize " + answer(&oversize));
}

void take_messages() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Keeps the in-memory loop turning (it stops when it runs out of work) until the stop file
// appears; waits for messages for at most 5 ms per turn.
void keep_running(platform::AppHandle app) {
    platform::mock::add_step([app] {
        if (file_exists(std::getenv("PROBE_STOP_FILE"))) {
            app.exit(0);
            return;
        }
        ::MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        take_messages();
        keep_running(app);
    });
}

}  // namespace

int main() {
    platform::AppContext context;
    const char* key = std::getenv("PROBE_KEY");
    context.config.package.identifier = key ? key : "tech.example.probe";
    context.config.package.product_name = "Probe";

    platform::Builder builder;
    builder.extension(std::make_unique<platform::ext::SingleInstance>(on_handoff))
        .setup([](const platform::AppHandle& app) -> platform::Result<void> {
            if (std::getenv("PROBE_SELF_SEND")) send_malformed_to_self(app.config().package.identifier);
            say("ready " + std::to_string(::GetCurrentProcessId()));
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
