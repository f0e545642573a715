#pragma once
// Hands URLs to the system's default handler for their scheme.

#include <memory>
#include <string_view>

#include "platform/app.hpp"

namespace platform::ext {

// The OS facility behind the opener: opens an already checked URL with the default handler
// for its scheme, without naming an application and without waiting for it.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual Result<void> launch(const Url& url) = 0;
};

// This system's launcher (one adapter file per OS).
std::unique_ptr<UrlLauncher> make_system_url_launcher();

class Opener final : public Extension {
public:
    static constexpr std::string_view kKey = "opener";

    explicit Opener(std::unique_ptr<UrlLauncher> launcher = make_system_url_launcher());

    std::string_view key() const override { return kKey; }
    Result<InitOutcome> init(const AppHandle& app) override;

    // Parses `url` and hands it over when its scheme is http, https, mailto or tel; anything
    // else is refused, so page-supplied text never reaches the system unparsed.
    Result<void> open_url(std::string_view url) const;

private:
    std::unique_ptr<UrlLauncher> launcher_;
};

}  // namespace platform::ext
