#pragma once
// The OS facility behind the opener: GIO on Linux, ShellExecuteExW on Windows; tests use a
// recording one.

#include <memory>

#include "platform/result.hpp"
#include "platform/url.hpp"

namespace platform::ext {

// Opens an already checked URL with the default handler for its scheme, without naming an
// application and without waiting for it.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual Result<void> launch(const Url& url) = 0;
};

// This system's launcher (one adapter file per OS).
std::unique_ptr<UrlLauncher> make_system_url_launcher();

}  // namespace platform::ext
