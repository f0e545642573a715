#pragma once
// The few parts of the freedesktop.org desktop entry format that a login entry needs.

#include <string>
#include <string_view>

#include "login_entry_store.hpp"

namespace platform::ext {

struct DesktopEntryView {
    bool has_exec = false;      // a [Desktop Entry] group with an Exec key
    bool switched_off = false;  // Hidden=true or X-GNOME-Autostart-enabled=false in that group
};

DesktopEntryView read_desktop_entry(std::string_view text);

// A complete autostart entry named `name` that starts `command`, switched on.
std::string autostart_entry_text(std::string_view name, const LaunchCommand& command);

// The Exec value for `command`: each argument quoted, with the characters that are special
// inside quotes escaped and "%" doubled, so no path can turn into field codes or more arguments.
// A program whose path holds "%" is started through /bin/sh. Not yet escaped as a string value.
std::string exec_value(const LaunchCommand& command);

// `text` (an entry with an Exec key in its [Desktop Entry] group) starting `command` instead:
// its first Exec line rewritten where it stands, any other Exec line of the group dropped, and
// every other line kept as the user wrote it.
std::string with_exec(std::string_view text, const LaunchCommand& command);

// `text` with the switches that turn an autostart entry off removed from its [Desktop Entry]
// group and one X-GNOME-Autostart-enabled line saying `enabled`; every other line is kept.
std::string with_autostart_switch(std::string_view text, bool enabled);

}  // namespace platform::ext
