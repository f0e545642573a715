#include "win32_tray_windows.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "os/system_error_windows.hpp"
#include "os/utf16_windows.hpp"

namespace platform::win32 {
namespace {

constexpr UINT kCallbackMessage = WM_APP + 1;
constexpr UINT kIconId = 1;  // each icon has a window of its own, so one id is enough
constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT kRetryMilliseconds = 5000;
constexpr wchar_t kWindowClass[] = L"PlatformTrayWindow";
// Command ids are entry index + 1 (0 means nothing was chosen); the same bound as other hosts.
constexpr std::size_t kMaxMenuEntries = 1024;

struct WindowCloser {
    void operator()(HWND window) const noexcept { ::DestroyWindow(window); }
};
struct IconCloser {
    void operator()(HICON icon) const noexcept { ::DestroyIcon(icon); }
};
struct MenuCloser {
    void operator()(HMENU menu) const noexcept { ::DestroyMenu(menu); }
};
struct BitmapCloser {
    void operator()(HBITMAP bitmap) const noexcept { ::DeleteObject(bitmap); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowCloser>;
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconCloser>;
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuCloser>;
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapCloser>;

// Signed screen coordinates packed in the low and high word (GET_X_LPARAM / GET_Y_LPARAM).
std::int32_t low_coordinate(WPARAM packed) { return static_cast<std::int16_t>(LOWORD(packed)); }
std::int32_t high_coordinate(WPARAM packed) { return static_cast<std::int16_t>(HIWORD(packed)); }

// A 32-bit icon carries straight (not premultiplied) alpha in a BGRA colour bitmap; the
// monochrome AND mask marks the fully transparent pixels for code that ignores alpha.
Result<UniqueIcon> make_icon(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
    if (width == 0 || height == 0 || width > 0x7fff || height > 0x7fff ||
        rgba.size() != std::size_t{width} * height * 4) {
        return fail("the tray icon's image does not hold width x height RGBA pixels");
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down, like the RGBA rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap color(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!color || !bits) return fail(os::last_error_text("cannot create the tray icon's bitmap"));
    auto* bgra = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        bgra[i] = rgba[i + 2];
        bgra[i + 1] = rgba[i + 1];
        bgra[i + 2] = rgba[i];
        bgra[i + 3] = rgba[i + 3];
    }
    ::GdiFlush();

    // Monochrome rows are padded to 16 bits; a set bit is transparent.
    const std::size_t stride = (std::size_t{width} + 15) / 16 * 2;
    std::vector<std::uint8_t> mask(stride * height, 0);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            if (rgba[(y * width + x) * 4 + 3] == 0) {
                mask[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
            }
        }
    }
    UniqueBitmap mask_bitmap(
        ::CreateBitmap(static_cast<int>(width), static_cast<int>(height), 1, 1, mask.data()));
    if (!mask_bitmap) return fail(os::last_error_text("cannot create the tray icon's mask"));

    ICONINFO icon_info{};
    icon_info.fIcon = TRUE;
    icon_info.hbmMask = mask_bitmap.get();
    icon_info.hbmColor = color.get();
    // The icon keeps copies of both bitmaps.
    UniqueIcon icon(::CreateIconIndirect(&icon_info));
    if (!icon) return fail(os::last_error_text("cannot create the tray icon"));
    return icon;
}

// "&" marks a mnemonic in menu texts; doubled it shows as itself.
std::wstring menu_text(const std::string& label) {
    std::wstring text;
    for (wchar_t c : os::to_utf16(label)) {
        text += c;
        if (c == L'&') text += L'&';
    }
    return text;
}

Result<UniqueMenu> build_menu(const std::vector<detail::TrayMenuEntry>& entries) {
    UniqueMenu menu(::CreatePopupMenu());
    if (!menu) return fail(os::last_error_text("cannot create the tray menu"));
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto& entry = entries[index];
        BOOL added = FALSE;
        if (entry.kind == MenuItemKind::separator) {
            added = ::AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
        } else {
            UINT flags = MF_STRING;
            if (entry.kind == MenuItemKind::check && entry.checked) flags |= MF_CHECKED;
            if (!entry.enabled) flags |= MF_GRAYED;
            const std::wstring text = menu_text(entry.label);
            added = ::AppendMenuW(menu.get(), flags, index + 1, text.c_str());
        }
        if (!added) return fail(os::last_error_text("cannot add entry " + std::to_string(index) + " to the tray menu"));
    }
    return menu;
}

HINSTANCE this_module();

LRESULT CALLBACK tray_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// One class for every icon's window, registered at the first icon.
Result<void> register_window_class() {
    static const Result<void> registered = []() -> Result<void> {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        // Double clicks are for windows whose class takes them; the shell may go by that too.
        window_class.style = CS_DBLCLKS;
        window_class.lpfnWndProc = tray_window_proc;
        window_class.hInstance = this_module();
        window_class.lpszClassName = kWindowClass;
        if (!::RegisterClassExW(&window_class)) {
            return fail(os::last_error_text("cannot register the tray icon's window class"));
        }
        return {};
    }();
    return registered;
}

HINSTANCE this_module() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&tray_window_proc), &module);
    return module;
}

// The icon's window and everything the shell knows about. Shared, because a handler may drop
// the last outside owner (the sink can end the icon, and a menu's modal loop runs other code):
// the window procedure holds it too until it returns, so nothing it uses goes away under it.
class TrayWindow : public std::enable_shared_from_this<TrayWindow> {
public:
    TrayWindow(const detail::TrayOptions& options, detail::TraySink sink)
        : sink_(std::move(sink)), entries_(options.menu), menu_on_left_click_(options.menu_on_left_click) {}

    ~TrayWindow() {
        close();
        if (window_) ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
        window_.reset();
    }

    TrayWindow(const TrayWindow&) = delete;
    TrayWindow& operator=(const TrayWindow&) = delete;

    Result<void> open(const detail::TrayOptions& options) {
        if (entries_.size() > kMaxMenuEntries) {
            return fail("the tray menu has " + std::to_string(entries_.size()) + " entries; at most " +
                        std::to_string(kMaxMenuEntries) + " fit");
        }
        // The menu is built anew each time it opens; building it once here reports bad entries.
        if (auto menu = build_menu(entries_); !menu) return std::unexpected(menu.error());
        auto icon = make_icon(options.width, options.height, options.rgba);
        if (!icon) return std::unexpected(icon.error());
        icon_ = std::move(*icon);
        if (auto registered = register_window_class(); !registered) return registered;

        taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
        // Top-level (not message-only) so that broadcasts reach it; never shown.
        window_.reset(::CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        this_module(), nullptr));
        if (!window_) return fail(os::last_error_text("cannot create the tray icon's window"));
        ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // An elevated process would not hear the shell's broadcast otherwise.
        if (taskbar_created_) ::ChangeWindowMessageFilterEx(window_.get(), taskbar_created_, MSGFLT_ALLOW, nullptr);
        add_icon();
        return {};
    }

    // The owner is done: the icon leaves the notification area now; the window goes with the
    // last holder. A menu still open is ended.
    void close() {
        if (closed_) return;
        closed_ = true;
        if (!window_) return;
        ::KillTimer(window_.get(), kRetryTimer);
        // Also after a failed add: the shell may have taken an icon and timed out answering.
        NOTIFYICONDATAW data = icon_data(0);
        ::Shell_NotifyIconW(NIM_DELETE, &data);
        hosted_ = false;
        if (in_menu_) ::EndMenu();
    }

    void set_checked(std::size_t index, bool checked) {
        if (index < entries_.size()) entries_[index].checked = checked;
    }

    bool hosted() const { return hosted_; }

    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == kCallbackMessage) {
            if (!closed_) on_icon_message(wparam, lparam);
            return 0;
        }
        if (message == taskbar_created_ && taskbar_created_ != 0) {
            if (!closed_) add_icon();
            return 0;
        }
        if (message == WM_TIMER && wparam == kRetryTimer) {
            if (!closed_ && !hosted_) add_icon();
            return 0;
        }
        return ::DefWindowProcW(window_.get(), message, wparam, lparam);
    }

private:
    NOTIFYICONDATAW icon_data(UINT flags) const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = window_.get();
        data.uID = kIconId;
        data.uFlags = flags;
        data.uCallbackMessage = kCallbackMessage;
        data.hIcon = icon_.get();
        return data;
    }

    void add_icon() {
        NOTIFYICONDATAW data = icon_data(NIF_MESSAGE | NIF_ICON);
        // A busy shell may take the icon and still report a failure; then the icon is there to modify.
        hosted_ = ::Shell_NotifyIconW(NIM_ADD, &data) || ::Shell_NotifyIconW(NIM_MODIFY, &data);
        if (!hosted_) {
            // The taskbar announces itself when it starts; this covers a shell that was only slow.
            ::SetTimer(window_.get(), kRetryTimer, kRetryMilliseconds, nullptr);
            return;
        }
        ::KillTimer(window_.get(), kRetryTimer);
        data.uVersion = NOTIFYICON_VERSION_4;
        version4_ = ::Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
    }

    void report(const TrayIconEvent& event) {
        if (sink_.icon_event) sink_.icon_event(event);
    }

    void on_icon_message(WPARAM wparam, LPARAM lparam) {
        // Version 4: the message in the low word of lParam, the pointer in wParam. Older
        // shells put the message alone in lParam and say nothing of the pointer.
        const UINT message = LOWORD(lparam);
        POINT at{};
        if (version4_) {
            at = {low_coordinate(wparam), high_coordinate(wparam)};
        } else {
            ::GetCursorPos(&at);
        }
        const auto click = [&](MouseButton button, MouseButtonState state) {
            report(TrayIconEvent::click(button, state, at.x, at.y));
        };
        const auto event = [&](TrayIconEvent::Kind kind, MouseButton button = MouseButton::left) {
            TrayIconEvent reported{};
            reported.kind = kind;
            reported.button = button;
            reported.x = at.x;
            reported.y = at.y;
            report(reported);
        };
        using Kind = TrayIconEvent::Kind;
        switch (message) {
        case WM_LBUTTONDOWN: click(MouseButton::left, MouseButtonState::down); break;
        case WM_LBUTTONUP:
            click(MouseButton::left, MouseButtonState::up);
            if (menu_on_left_click_) show_menu(at);
            break;
        case WM_RBUTTONDOWN: click(MouseButton::right, MouseButtonState::down); break;
        case WM_RBUTTONUP:
            click(MouseButton::right, MouseButtonState::up);
            // Older shells send no WM_CONTEXTMENU.
            if (!version4_) show_menu(at);
            break;
        case WM_MBUTTONDOWN: click(MouseButton::middle, MouseButtonState::down); break;
        case WM_MBUTTONUP: click(MouseButton::middle, MouseButtonState::up); break;
        case WM_LBUTTONDBLCLK: event(Kind::double_click, MouseButton::left); break;
        case WM_RBUTTONDBLCLK: event(Kind::double_click, MouseButton::right); break;
        case WM_MBUTTONDBLCLK: event(Kind::double_click, MouseButton::middle); break;
        case WM_MOUSEMOVE: event(Kind::move); break;
        case NIN_POPUPOPEN: event(Kind::enter); break;
        case NIN_POPUPCLOSE: event(Kind::leave); break;
        case WM_CONTEXTMENU: show_menu(at); break;
        default: break;  // NIN_SELECT, NIN_KEYSELECT, balloons
        }
    }

    void show_menu(POINT at) {
        // The sink may have ended the icon; a second menu never opens over the first.
        if (closed_ || in_menu_ || entries_.empty()) return;
        auto menu = build_menu(entries_);
        if (!menu) return;  // checked at creation; only a system out of resources gets here
        HWND window = window_.get();
        // Without the foreground the menu would not close when the user clicks elsewhere.
        ::SetForegroundWindow(window);
        UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN;
        flags |= ::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
        in_menu_ = true;
        const BOOL command = ::TrackPopupMenuEx(menu->get(), flags, at.x, at.y, window, nullptr);
        in_menu_ = false;
        // Lets the shell see the menu end before the user's next click on the icon.
        ::PostMessageW(window, WM_NULL, 0, 0);
        if (closed_ || command <= 0) return;
        if (sink_.item_selected) sink_.item_selected(static_cast<std::size_t>(command) - 1);
    }

    detail::TraySink sink_;
    std::vector<detail::TrayMenuEntry> entries_;  // with the marks as they are now
    bool menu_on_left_click_ = false;
    UniqueIcon icon_;
    UniqueWindow window_;
    UINT taskbar_created_ = 0;
    bool hosted_ = false;
    bool version4_ = true;
    bool closed_ = false;
    bool in_menu_ = false;
};

LRESULT CALLBACK tray_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* tray = reinterpret_cast<TrayWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!tray) return ::DefWindowProcW(window, message, wparam, lparam);
    const auto keep = tray->shared_from_this();
    return keep->handle(message, wparam, lparam);
}

class Win32Tray final : public detail::TrayImpl {
public:
    explicit Win32Tray(std::shared_ptr<TrayWindow> window) : window_(std::move(window)) {}
    ~Win32Tray() override { window_->close(); }

    void set_checked(std::size_t index, bool checked) override { window_->set_checked(index, checked); }
    bool is_hosted() const override { return window_->hosted(); }

private:
    std::shared_ptr<TrayWindow> window_;
};

}  // namespace

Result<std::unique_ptr<detail::TrayImpl>> create_win32_tray(const detail::TrayOptions& options,
                                                            detail::TraySink sink) {
    auto window = std::make_shared<TrayWindow>(options, std::move(sink));
    if (auto opened = window->open(options); !opened) return std::unexpected(opened.error());
    return std::make_unique<Win32Tray>(std::move(window));
}

}  // namespace platform::win32
