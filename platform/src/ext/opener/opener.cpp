#include "platform/ext/opener.hpp"

namespace platform::ext {

Result<InitOutcome> Opener::init(const AppHandle&) { return InitOutcome::proceed(); }

Result<void> Opener::open_url(std::string_view) const { return fail("opening URLs is not available yet"); }

}  // namespace platform::ext
