#pragma once
// The two ways Linux desktops offer system-wide shortcuts; make_system_hotkey_source() picks one
// at the first grab.

#include <memory>

#include "hotkey_source.hpp"

namespace platform::ext {

// The desktop portal's global shortcuts, or nothing when the session bus has no portal that
// offers them. Asks the bus (and may wait a few seconds for the portal to start).
std::unique_ptr<HotkeySource> make_portal_hotkey_source();

// Passive key grabs on the X server named by DISPLAY, connected to it.
Result<std::unique_ptr<HotkeySource>> connect_x11_hotkey_source();

}  // namespace platform::ext
