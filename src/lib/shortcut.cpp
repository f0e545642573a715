#include "orvane/handlers.hpp"

namespace orvane {

void on_shortcut(const platform::AppHandle&, const platform::ext::Shortcut&, platform::ext::ShortcutState) {}

}  // namespace orvane
