#include <gio/gio.h>

#include "platform/ext/opener.hpp"

namespace platform::ext {
namespace {

// GIO finds the default handler for the scheme (mimeapps.list, x-scheme-handler/...) and starts
// it with the URL as one argument: no shell ever sees the text.
class GioUrlLauncher final : public UrlLauncher {
public:
    Result<void> launch(const Url& url) override {
        GError* error = nullptr;
        std::string href = url.href();
        if (g_app_info_launch_default_for_uri(href.c_str(), nullptr, &error)) return {};
        std::string message = error ? error->message : "no handler for this URL";
        g_clear_error(&error);
        return fail(message);
    }
};

}  // namespace

std::unique_ptr<UrlLauncher> make_system_url_launcher() { return std::make_unique<GioUrlLauncher>(); }

}  // namespace platform::ext
