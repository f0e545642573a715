/*
 * Parses text as a URL and, only for the schemes in kOpenableSchemes, hands it to a UrlLauncher,
 * the system one unless the constructor is given another, whose result open_url returns.
 */
#include "platform/ext/opener.hpp"

#include "url_launcher.hpp"

#include <array>

namespace platform::ext {
namespace {

constexpr std::array<std::string_view, 4> kOpenableSchemes = {"http", "https", "mailto", "tel"};

}  // namespace

Opener::Opener() : Opener(make_system_url_launcher()) {}
Opener::Opener(std::unique_ptr<UrlLauncher> launcher) : launcher_(std::move(launcher)) {}
Opener::~Opener() = default;

Result<InitOutcome> Opener::init(const AppHandle&) { return InitOutcome::proceed(); }

Result<void> Opener::open_url(std::string_view text) const {
    auto url = Url::parse(text);
    if (!url) return fail("not a URL: " + url.error().message);
    for (std::string_view scheme : kOpenableSchemes) {
        if (url->scheme() == scheme) return launcher_->launch(*url);
    }
    // Any other scheme, such as file, is refused without reaching the launcher.
    return fail("URLs with the scheme \"" + std::string(url->scheme()) + "\" are not opened");
}

}  // namespace platform::ext
