#pragma once
// Hands URLs to the system's default handler for their scheme.

#include <string_view>

#include "platform/app.hpp"

namespace platform::ext {

class Opener final : public Extension {
public:
    static constexpr std::string_view kKey = "opener";

    std::string_view key() const override { return kKey; }
    Result<InitOutcome> init(const AppHandle& app) override;

    // Opens `url` with the system's default handler, without naming an application and
    // without waiting for it.
    Result<void> open_url(std::string_view url) const;
};

}  // namespace platform::ext
