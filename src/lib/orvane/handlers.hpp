#pragma once
// The shell's handlers, handed to the platform at assembly and setup.

#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/ext/global_shortcut.hpp"

namespace orvane {

// Any close request hides its window instead of closing it.
void on_window_event(const platform::Window& window, platform::WindowEvent& event);

// A second launch handed over: bring the main window forward, never show a hidden one.
void on_handoff(const platform::AppHandle& app, std::vector<std::string> args, std::string cwd);

// Every event of the application's global shortcuts.
void on_shortcut(const platform::AppHandle& app, const platform::ext::Shortcut& shortcut,
                 platform::ext::ShortcutState state);

// Runs once at the loop's first turn; an error ends the process.
platform::Result<void> setup(const platform::AppHandle& app);

}  // namespace orvane
