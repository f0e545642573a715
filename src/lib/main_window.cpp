#include "orvane/main_window.hpp"

#include "platform/window.hpp"

namespace orvane {

platform::Result<void> build_main_window(const platform::AppHandle& app) {
    auto url = platform::Url::parse(kWebAppAddress);
    if (!url) return std::unexpected(url.error());

    // Each hook keeps its own handle to the application for as long as the web view lives.
    platform::AppHandle navigation_app = app;
    platform::AppHandle new_window_app = app;

    auto window = platform::WindowBuilder(app, std::string(kMainWindowLabel), std::move(*url))
                      .title(std::string(kMainWindowTitle))
                      .inner_size(1440, 900)
                      .min_inner_size(1024, 720)
                      .on_navigation([navigation_app](const platform::Url&) {
                          return platform::NavigationDecision::proceed;
                      })
                      .on_new_window([new_window_app](const platform::Url&, const platform::WindowFeatures&) {
                          return platform::NewWindowDecision::deny;
                      })
                      .background_throttling(false)
                      .build();
    if (!window) return std::unexpected(window.error());
    // The platform keeps the window; the shell finds it again by its label.
    return {};
}

}  // namespace orvane
