#pragma once
// Extensions add desktop integration to the application. They are initialised in
// registration order while the application is built, and their exit hooks run in the same
// order when it exits.

#include <optional>
#include <string_view>

#include "platform/result.hpp"

namespace platform {

class AppHandle;

struct InitOutcome {
    // Set when the extension decided that this process ends now with this status
    // (a second instance that handed over, for example).
    std::optional<int> end_process_status;

    static InitOutcome proceed() { return {}; }
    static InitOutcome end_process(int status) { return {status}; }
};

class Extension {
public:
    virtual ~Extension() = default;

    virtual std::string_view key() const = 0;
    virtual Result<InitOutcome> init(const AppHandle& app) = 0;
    virtual void on_exit(const AppHandle&) {}
};

}  // namespace platform
