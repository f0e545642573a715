#pragma once
// The shell's one window: the remote web app in a web view.

#include <string_view>

#include "platform/app.hpp"

namespace orvane {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kWebAppAddress = "https://app.orvane.app";
inline constexpr std::string_view kMainWindowTitle = "Orvane";

platform::Result<void> build_main_window(const platform::AppHandle& app);

}  // namespace orvane
