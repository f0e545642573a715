#pragma once
// Where navigations and new-window requests of the main window go: trusted URLs stay, web, mail
// and telephone links to anywhere else go to the system's handler, the rest goes nowhere.

#include "platform/app.hpp"

namespace orvane {

platform::NavigationDecision route_navigation(const platform::AppHandle& app, const platform::Url& url);
// Microphone and camera for the service's own https pages; nothing else for anyone.
platform::PermissionDecision decide_permission(const platform::Url& page, platform::Permission permission);

platform::NewWindowDecision route_new_window(const platform::AppHandle& app, const platform::Url& url,
                                             const platform::WindowFeatures& features);

}  // namespace orvane
