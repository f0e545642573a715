#pragma once
// The script contract with the web app: globals that mark the service's own pages, and the two
// calls the shell makes on the page's bridge object.

#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::string_view kToggleMuteCall = "window.__orvaneDesktop?.toggleMute()";

// "window.__orvaneDesktop?.setPushToTalk(true)" or "...(false)".
std::string push_to_talk_call(bool pressed);

// The initialization script of the main window: sets __ORVANE_DESKTOP__ and
// __ORVANE_DESKTOP_VERSION__ on pages of the own domains only.
std::string bridge_script(std::string_view version);

}  // namespace orvane
