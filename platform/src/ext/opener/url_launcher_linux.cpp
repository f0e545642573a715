#include <gio/gio.h>

#include "url_launcher.hpp"

namespace platform::ext {
namespace {

// GIO finds the default handler for the scheme (mimeapps.list, x-scheme-handler/...) and starts
// it with the URL as one argument: no shell ever sees the text. Looking the handler up can
// touch the disk or more, so it runs asynchronously: the caller never waits for it, and what
// it finally says is of no use to anyone.
class GioUrlLauncher final : public UrlLauncher {
public:
    Result<void> launch(const Url& url) override {
        std::string href = url.href();
        g_app_info_launch_default_for_uri_async(href.c_str(), nullptr, nullptr, on_launched, nullptr);
        return {};
    }

private:
    static void on_launched(GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
            g_debug("no handler took a URL: %s", error ? error->message : "unknown");
        }
        g_clear_error(&error);
    }
};

}  // namespace

std::unique_ptr<UrlLauncher> make_system_url_launcher() { return std::make_unique<GioUrlLauncher>(); }

}  // namespace platform::ext
