#pragma once
// Where navigations and new-window requests of the main window go: trusted URLs stay, web, mail
// and telephone links to anywhere else go to the system's handler, the rest goes nowhere.

#include "platform/app.hpp"

namespace orvane {

platform::NavigationDecision route_navigation(const platform::AppHandle& app, const platform::Url& url);
platform::NewWindowDecision route_new_window(const platform::AppHandle& app, const platform::Url& url,
                                             const platform::WindowFeatures& features);

}  // namespace orvane
