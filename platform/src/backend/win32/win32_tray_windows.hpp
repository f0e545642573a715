#pragma once
// The notification-area icon on Windows: Shell_NotifyIconW (version 4) with a hidden top-level
// window of its own, which receives the icon's messages, shows its popup menu and hears the
// shell's "TaskbarCreated" broadcast (a restarted taskbar has forgotten every icon).
//
// Version 4 messages, and what the sink hears from them:
//   WM_xBUTTONDOWN / WM_xBUTTONUP  -> click (left, right, middle), down / up
//   WM_xBUTTONDBLCLK               -> double_click with that button
//   WM_MOUSEMOVE                   -> move
//   NIN_POPUPOPEN / NIN_POPUPCLOSE -> enter / leave (the shell's hover notifications: an icon
//                                     without NIF_SHOWTIP gets them instead of a tooltip)
//   WM_CONTEXTMENU                 -> opens the menu (the shell sends it once per right-button
//                                     release, after WM_RBUTTONUP, and for the keyboard's menu key)
// With the menu on left click, WM_LBUTTONUP opens it as well, after the click is reported.

#include <memory>

#include "platform/result.hpp"
#include "runtime.hpp"

namespace platform::win32 {

// Main thread only: the window, and so every call of the sink, belongs to the calling thread,
// whose message loop must run. The icon builds even when no notification area takes it
// (is_hosted() is then false); it is added again whenever the taskbar comes back.
Result<std::unique_ptr<detail::TrayImpl>> create_win32_tray(const detail::TrayOptions& options,
                                                            detail::TraySink sink);

}  // namespace platform::win32
