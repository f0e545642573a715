// Puts up the Windows tray icon with a menu like the application's and reports on standard
// output, one line each, what reaches the tray's sink and what the open menu holds. The Wine
// tests (test_tray_windows.py) click it with xdotool.
//
//   tray_probe_windows [--menu-on-left-click] [--checked] [--extra] [--drop-on-select]
//
// --checked starts "Start on Login" checked; --extra adds a disabled "Save & Exit" at the end;
// --drop-on-select destroys the tray from inside the sink when an entry is chosen.
//
// Lines:  ready hosted=0|1          after the icon was built
//         hosted 0|1                whenever that changes
//         event KIND [BUTTON] [STATE] X,Y
//         menu open ENTRY|ENTRY|... the open menu: "[x]" checked, "(grayed)", the text as the
//                                   menu holds it, "#" command id, "@" its centre on screen;
//                                   "---" a separator
//         menu closed
//         select INDEX
//         watchdog                  a menu stayed open too long and was ended
//         forgot icon               the shell no longer has the icon ("forget-icon")
//         broadcast TaskbarCreated  ("taskbar-created")
//         dropped                   the tray was destroyed ("drop-tray" or --drop-on-select)
//         bye                       the probe ends
// "dropped" and "bye" end in " icon-left-behind" when the icon outlived the tray.
//
// Files in the working folder steer it, each removed when seen: "forget-icon" takes the icon
// out of the notification area behind the tray's back, as a taskbar that restarts loses every
// icon; "taskbar-created" broadcasts what a restarted taskbar sends; "drop-tray" destroys the
// tray (also while its menu is open: the menu's modal loop runs the probe's timer). The file
// "quit", or choosing "Quit", ends it.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backend/win32/win32_tray_windows.hpp"
#include "os/utf16_windows.hpp"

namespace {

using platform::detail::TrayMenuEntry;

constexpr UINT kTickMilliseconds = 50;
constexpr int kMenuWatchdogTicks = 60 * 1000 / kTickMilliseconds;
constexpr int kLifetimeTicks = 300 * 1000 / kTickMilliseconds;
constexpr std::size_t kCheckIndex = 2;
constexpr std::size_t kQuitIndex = 4;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string describe(const platform::TrayIconEvent& event) {
    static const char* kinds[] = {"click", "double_click", "enter", "move", "leave"};
    static const char* buttons[] = {"left", "right", "middle"};
    using Kind = platform::TrayIconEvent::Kind;
    std::string text = kinds[static_cast<int>(event.kind)];
    if (event.kind == Kind::click || event.kind == Kind::double_click) {
        text += " ";
        text += buttons[static_cast<int>(event.button)];
    }
    if (event.kind == Kind::click) text += event.button_state == platform::MouseButtonState::down ? " down" : " up";
    return text + " " + std::to_string(event.x) + "," + std::to_string(event.y);
}

// An opaque 32 x 32 square with a transparent corner, so the icon is visible in the tray.
std::vector<std::uint8_t> probe_pixels() {
    std::vector<std::uint8_t> rgba(32 * 32 * 4);
    for (std::size_t y = 0; y < 32; ++y) {
        for (std::size_t x = 0; x < 32; ++x) {
            std::uint8_t* pixel = &rgba[(y * 32 + x) * 4];
            pixel[0] = static_cast<std::uint8_t>(x * 8);
            pixel[1] = static_cast<std::uint8_t>(y * 8);
            pixel[2] = 0xc0;
            pixel[3] = (x < 4 && y < 4) ? 0 : 0xff;
        }
    }
    return rgba;
}

struct Probe {
    std::unique_ptr<platform::detail::TrayImpl> tray;
    std::vector<TrayMenuEntry> entries;
    bool hosted = false;
    HWND open_menu = nullptr;
    int menu_ticks = 0;
    int ticks = 0;
};

Probe probe;

// The popup menu's window ("#32768") of this thread, if one is shown.
HWND shown_menu_window() {
    HWND found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t name[16] = {};
            ::GetClassNameW(window, name, 16);
            if (std::wstring(name) == L"#32768" && ::IsWindowVisible(window)) {
                *reinterpret_cast<HWND*>(result) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string menu_contents(HWND menu_window) {
    auto menu = reinterpret_cast<HMENU>(::SendMessageW(menu_window, MN_GETHMENU, 0, 0));
    if (!menu) return "?";
    std::string text;
    const int count = ::GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        if (position > 0) text += "|";
        wchar_t label[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_ID;
        info.dwTypeData = label;
        info.cch = 255;
        if (!::GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) {
            text += "?";
            continue;
        }
        if (info.fType & MFT_SEPARATOR) {
            text += "---";
            continue;
        }
        if (info.fState & MFS_CHECKED) text += "[x]";
        if (info.fState & MFS_GRAYED) text += "(grayed)";
        text += platform::os::to_utf8(label);
        text += "#" + std::to_string(info.wID);
        RECT rect{};
        if (::GetMenuItemRect(nullptr, menu, static_cast<UINT>(position), &rect)) {
            text += "@" + std::to_string((rect.left + rect.right) / 2) + "," +
                    std::to_string((rect.top + rect.bottom) / 2);
        }
    }
    return text;
}

// The shell's key of the tray's icon: its own window and icon id, known here only to act as a
// shell that lost it.
NOTIFYICONDATAW shell_icon() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.uID = 1;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t name[32] = {};
            ::GetClassNameW(window, name, 32);
            if (std::wstring(name) != L"PlatformTrayWindow") return TRUE;
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&data.hWnd));
    return data;
}

// The icon must leave with the tray, not later when the shell notices that the tray's window is
// gone. Wine's tray window hides as its last icon goes (and the probe's is its only one).
std::string icon_left_behind() {
    HWND wine_tray = ::FindWindowW(nullptr, L"Wine System Tray");
    return wine_tray && ::IsWindowVisible(wine_tray) ? " icon-left-behind" : "";
}

void drop_tray() {
    if (!probe.tray) return;
    probe.tray.reset();
    say("dropped" + icon_left_behind());
}

bool take_marker(const char* name) {
    std::error_code error;
    return std::filesystem::remove(name, error);
}

// A thread timer: the menu's modal loop dispatches it too.
void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    ++probe.ticks;
    if (probe.tray && probe.tray->is_hosted() != probe.hosted) {
        probe.hosted = !probe.hosted;
        say(std::string("hosted ") + (probe.hosted ? "1" : "0"));
    }
    HWND menu = shown_menu_window();
    if (menu && menu != probe.open_menu) {
        probe.open_menu = menu;
        probe.menu_ticks = 0;
        say("menu open " + menu_contents(menu));
    } else if (!menu && probe.open_menu) {
        probe.open_menu = nullptr;
        say("menu closed");
    }
    if (probe.open_menu && ++probe.menu_ticks > kMenuWatchdogTicks) {
        say("watchdog");
        ::EndMenu();
    }
    if (take_marker("forget-icon")) {
        NOTIFYICONDATAW data = shell_icon();
        say(data.hWnd && ::Shell_NotifyIconW(NIM_DELETE, &data) ? "forgot icon" : "forget failed");
    }
    if (take_marker("drop-tray")) drop_tray();
    if (take_marker("taskbar-created")) {
        ::PostMessageW(HWND_BROADCAST, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        say("broadcast TaskbarCreated");
    }
    if (std::filesystem::exists("quit") || probe.ticks > kLifetimeTicks) {
        if (probe.open_menu) ::EndMenu();
        ::PostQuitMessage(0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool menu_on_left_click = false;
    bool checked = false;
    bool extra = false;
    bool drop_on_select = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--menu-on-left-click") {
            menu_on_left_click = true;
        } else if (arg == "--checked") {
            checked = true;
        } else if (arg == "--extra") {
            extra = true;
        } else if (arg == "--drop-on-select") {
            drop_on_select = true;
        } else {
            std::fprintf(stderr, "usage: tray_probe_windows [--menu-on-left-click] [--checked] [--extra] "
                                 "[--drop-on-select]\n");
            return 2;
        }
    }

    probe.entries = {
        {"show", platform::MenuItemKind::normal, "Show Orvane", true, false},
        {"toggle_mute", platform::MenuItemKind::normal, "Toggle Mute", true, false},
        {"autostart", platform::MenuItemKind::check, "Start on Login", true, checked},
        {"", platform::MenuItemKind::separator, "", true, false},
        {"quit", platform::MenuItemKind::normal, "Quit", true, false},
    };
    if (extra) probe.entries.push_back({"save", platform::MenuItemKind::normal, "Save & Exit", false, false});
    platform::detail::TrayOptions options;
    options.id = "probe";
    options.width = 32;
    options.height = 32;
    options.rgba = probe_pixels();
    options.menu = probe.entries;
    options.menu_on_left_click = menu_on_left_click;

    platform::detail::TraySink sink;
    sink.icon_event = [](const platform::TrayIconEvent& event) { say("event " + describe(event)); };
    sink.item_selected = [drop_on_select](std::size_t index) {
        say("select " + std::to_string(index));
        if (drop_on_select) return drop_tray();
        if (index >= probe.entries.size()) return;
        // As the application's tray logic does: a check item's mark flips when it is chosen.
        if (index == kCheckIndex) {
            auto& entry = probe.entries[index];
            entry.checked = !entry.checked;
            if (probe.tray) probe.tray->set_checked(index, entry.checked);
        }
        if (index == kQuitIndex) ::PostQuitMessage(0);
    };

    auto tray = platform::win32::create_win32_tray(options, std::move(sink));
    if (!tray) {
        say("error " + tray.error().message);
        return 1;
    }
    probe.tray = std::move(*tray);
    probe.hosted = probe.tray->is_hosted();
    say(std::string("ready hosted=") + (probe.hosted ? "1" : "0"));

    ::SetTimer(nullptr, 0, kTickMilliseconds, tick);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    probe.tray.reset();
    say("bye" + icon_left_behind());
    return 0;
}
