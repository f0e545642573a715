#pragma once
// The in-memory backend for unit tests: it records what the application asks of its windows
// and lets a test script the event loop. It draws nothing and touches no OS facility.
// One application at a time; reset() between tests.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.hpp"

namespace platform::mock {

struct WindowRecord {
    WindowOptions options;  // everything the window was built with
    bool visible = true;
    bool minimized = false;
    bool focused = false;
    bool destroyed = false;
    std::vector<std::string> calls;      // "show", "hide", "unminimize", "set_focus" in order
    std::vector<std::string> evaluated;  // scripts, in the order they reached the page
};

// Clears every record and scripted step.
void reset();

// Steps run one per loop turn, after the setup function and after every task posted so far.
// When no step and no task is left, the loop stops by itself, as if exit(0) was requested
// (see stopped_idle()).
void add_step(std::function<void()> step);

// Fails the build's event-loop creation or UI start with this message.
void fail_event_loop(std::string message);
void fail_ui(std::string message);
// The next window creation fails with this message.
void fail_next_window(std::string message);

// Records of every window built since reset(), in build order.
const std::vector<std::shared_ptr<WindowRecord>>& windows();
std::shared_ptr<WindowRecord> window(const std::string& label);  // latest with this label

// Actions a user or the engine would cause; they call the application's handlers.
void request_close(const std::string& label);
void set_minimized(const std::string& label, bool minimized);
NavigationDecision navigate(const std::string& label, const std::string& url);
NewWindowDecision request_new_window(const std::string& label, const std::string& url);

// Whether the last loop ended because it ran out of work rather than by an exit request.
bool stopped_idle();
// How many times the UI was started (the display connected).
int ui_starts();

}  // namespace platform::mock
