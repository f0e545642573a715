#pragma once
// Everything an application owns, shared by App, AppHandle, Window and the backend callbacks.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.hpp"
#include "runtime.hpp"

namespace platform::detail {

struct AppState : std::enable_shared_from_this<AppState> {
    AppContext context;
    std::unique_ptr<Runtime> runtime;
    std::vector<std::unique_ptr<Extension>> extensions;
    WindowEventHandler window_event_handler;
    SetupFunction setup;
    RunEventHandler run_event_handler;

    std::map<std::string, std::shared_ptr<WindowImpl>, std::less<>> windows;
    std::thread::id main_thread;
    std::atomic<bool> accepting_tasks{false};
    std::optional<int> ended_during_build;
    int exit_status = 0;
    bool exit_cleanup_done = false;

    AppHandle handle() { return AppHandle(shared_from_this()); }
    Window window_handle(const std::shared_ptr<WindowImpl>& impl) {
        return Window(impl->label(), impl, weak_from_this());
    }
    WindowSink window_sink();

    void request_exit(int status);  // main thread
    void run_exit_cleanup();        // exit hooks in registration order, then windows released
};

}  // namespace platform::detail
