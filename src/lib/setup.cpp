#include "orvane/handlers.hpp"
#include "orvane/main_window.hpp"

namespace orvane {

platform::Result<void> setup(const platform::AppHandle& app) {
    if (auto built = build_main_window(app); !built) return built;
    return {};
}

}  // namespace orvane
