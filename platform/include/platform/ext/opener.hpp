#pragma once
// Hands URLs to the system's default handler for their scheme.

#include <memory>
#include <string_view>

#include "platform/app.hpp"

namespace platform::ext {

class UrlLauncher;  // the system's default handlers (one adapter per OS)

class Opener final : public Extension {
public:
    static constexpr std::string_view kKey = "opener";

    Opener();
    explicit Opener(std::unique_ptr<UrlLauncher> launcher);
    ~Opener() override;

    std::string_view key() const override { return kKey; }
    Result<InitOutcome> init(const AppHandle& app) override;

    // Parses `url` and hands it over when its scheme is http, https, mailto or tel; anything
    // else is refused, so page-supplied text never reaches the system unparsed.
    Result<void> open_url(std::string_view url) const;

private:
    std::unique_ptr<UrlLauncher> launcher_;
};

}  // namespace platform::ext
