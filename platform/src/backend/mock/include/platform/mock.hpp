#pragma once
// The in-memory backend for unit tests: it records what the application asks of its windows
// and lets a test script the event loop. It draws nothing and touches no OS facility.
// One application at a time; reset() between tests.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/tray.hpp"
#include "platform/window.hpp"

namespace platform::mock {

struct WindowRecord {
    WindowOptions options;  // everything the window was built with
    bool visible = true;
    bool minimized = false;
    bool focused = false;
    bool destroyed = false;
    std::vector<std::string> calls;      // "show", "hide", "unminimize", "minimize", "set_focus" in order
    std::vector<std::string> evaluated;  // scripts, in the order they reached the page
};

struct TrayMenuRecord {
    std::string id;
    MenuItemKind kind = MenuItemKind::normal;
    std::string label;
    bool enabled = true;
    bool checked = false;  // the mark the tray shows now
};

struct TrayRecord {
    std::string id;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    std::vector<TrayMenuRecord> menu;
    bool menu_on_left_click = true;
    int mark_updates = 0;  // how often a changed mark was shown
    bool removed = false;  // the application removed the icon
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

// The next tray icon creation fails with this message.
void fail_next_tray(std::string message);
// Records of every tray icon built since reset(), in build order.
const std::vector<std::shared_ptr<TrayRecord>>& trays();
// Whether a tray host shows the icons (true after reset()).
void set_tray_host(bool present);
// What a user or a tray host would do with the latest icon that is still there; they call the
// application's handlers. select_menu_index passes any index on, as a misbehaving host could.
bool select_menu_item(const std::string& id);  // false when no icon has an item with this id
void select_menu_index(std::size_t index);
void send_tray_event(const TrayIconEvent& event);

// Whether the last loop ended because it ran out of work rather than by an exit request.
bool stopped_idle();
// How many times the UI was started (the display connected).
int ui_starts();

}  // namespace platform::mock
