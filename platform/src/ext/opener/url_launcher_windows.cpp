// Opens URLs with ShellExecuteExW, which finds the handler the user chose for the scheme and
// passes it the URL itself: no command interpreter ever sees the text. Finding and starting
// the handler can take long (a browser starting, a slow disk, a handler that shows a dialog),
// so each launch runs on a short-lived thread of its own and the caller never waits; what the
// shell finally says is of no use to anyone.

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <array>
#include <string>
#include <system_error>
#include <thread>

#include "os/utf16_windows.hpp"
#include "url_launcher.hpp"

namespace platform::ext {
namespace {

// The opener checked the scheme already; this is the second guard, so that no other caller can
// hand the shell a file path or a script URL.
constexpr std::array<std::string_view, 4> kLaunchableSchemes = {"http", "https", "mailto", "tel"};

// The shell starts the handler with a command line made from its registered template, such as
// "browser.exe" "%1". A serialized URL can still hold a quote (in a host, or in a mailto or tel
// address), a backslash (in a query) or a space (in a mailto or tel address): a quote, or a
// backslash before the closing one, would end the argument early, and a space splits it where
// the template has no quotes, so that the rest reaches the handler as options of its own.
// Percent-encoded they keep their meaning in the URL and the URL stays one argument.
std::string one_argument(std::string_view href) {
    std::string text;
    text.reserve(href.size());
    for (char c : href) {
        switch (c) {
            case '"':
                text += "%22";
                break;
            case '\\':
                text += "%5C";
                break;
            case ' ':
                text += "%20";
                break;
            default:
                text += c;
        }
    }
    return text;
}

void shell_open(const std::wstring& url) {
    // The shell may use COM objects that want a single-threaded apartment.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // NOASYNC: this thread ends right after, so the activation must be complete by then.
    // FLAG_NO_UI: a missing handler is dropped quietly, never shown as an error box.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = url.c_str();
    info.nShow = SW_SHOWNORMAL;
    ::ShellExecuteExW(&info);
    if (SUCCEEDED(com)) ::CoUninitialize();
}

class ShellUrlLauncher final : public UrlLauncher {
public:
    Result<void> launch(const Url& url) override {
        bool launchable = false;
        for (std::string_view scheme : kLaunchableSchemes) launchable = launchable || url.scheme() == scheme;
        if (!launchable) return fail("URLs with the scheme \"" + std::string(url.scheme()) + "\" are not opened");
        std::wstring href = os::to_utf16(one_argument(url.href()));
        try {
            std::thread(shell_open, std::move(href)).detach();
        } catch (const std::system_error& error) {
            return fail(std::string("cannot open the URL: no thread to start its handler from: ") + error.what());
        }
        return {};
    }
};

}  // namespace

std::unique_ptr<UrlLauncher> make_system_url_launcher() { return std::make_unique<ShellUrlLauncher>(); }

}  // namespace platform::ext
