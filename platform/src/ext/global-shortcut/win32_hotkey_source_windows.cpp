// Global shortcuts on Windows: RegisterHotKey on a message-only window of our own, created on
// the main thread at the first grab (a launch that hands over never gets there). WM_HOTKEY is
// posted to that window, so the main thread's message loop delivers presses there.
//
// MOD_NOREPEAT asks the system for one WM_HOTKEY per hold, but not every implementation
// honours it (Wine does not), so repeats are also dropped here: after a reported press, further
// WM_HOTKEYs for the same key are repeats for as long as the key has not been seen up. The key
// is seen up by the extension's watcher (through the probe this source hands out, which looks
// every 50 ms), by this source when a WM_HOTKEY finds the key up, or by a timer of this window
// while nobody else looks. A genuine new press is therefore never taken for a repeat: the
// extension reports a release only after its probe saw the key up, and that look clears the
// mark first.

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "os/system_error_windows.hpp"
#include "hotkey_source.hpp"

namespace platform::ext {
namespace {

constexpr wchar_t kWindowClass[] = L"platform.global-shortcut.hotkeys";
// RegisterHotKey takes ids up to 0xBFFF from applications; the rest belong to shared DLLs.
constexpr std::uint32_t kLargestHotkeyId = 0xBFFF;
constexpr UINT_PTR kReleaseTimer = 1;
constexpr UINT kReleaseTimerMs = 50;

UINT win32_modifiers(std::uint8_t modifiers) {
    UINT mask = MOD_NOREPEAT;
    if (modifiers & kShift) mask |= MOD_SHIFT;
    if (modifiers & kControl) mask |= MOD_CONTROL;
    if (modifiers & kAlt) mask |= MOD_ALT;
    if (modifiers & kSuper) mask |= MOD_WIN;
    return mask;
}

UINT virtual_key(KeyCode code) {
    switch (code) {
        case KeyCode::key_p:
            return 'P';
    }
    return 0;
}

bool key_is_down(UINT vk) { return (::GetAsyncKeyState(static_cast<int>(vk)) & 0x8000) != 0; }

// Whether a reported press of one key still waits to be seen released. Shared with the probes,
// which may outlive the source on their watcher threads.
struct KeyHold {
    explicit KeyHold(UINT key) : vk(key) {}
    const UINT vk;
    std::atomic<bool> awaiting_release{false};
};

class Win32KeyProbe final : public KeyProbe {
public:
    explicit Win32KeyProbe(std::shared_ptr<KeyHold> hold) : hold_(std::move(hold)) {}

    Result<bool> is_down() override {
        if (key_is_down(hold_->vk)) return true;
        // Cleared before the extension can report the release, so the next press is new.
        hold_->awaiting_release.store(false);
        return false;
    }

private:
    std::shared_ptr<KeyHold> hold_;
};

struct WindowDestroyer {
    void operator()(HWND window) const { ::DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

class Win32HotkeySource final : public HotkeySource {
public:
    Win32HotkeySource() = default;
    Win32HotkeySource(const Win32HotkeySource&) = delete;
    Win32HotkeySource& operator=(const Win32HotkeySource&) = delete;
    ~Win32HotkeySource() override {
        if (!window_) return;
        for (const Grab& grab : grabs_) ::UnregisterHotKey(window_.get(), static_cast<int>(grab.id));
        ::KillTimer(window_.get(), kReleaseTimer);
        // No more messages reach this object once the window is gone.
        ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
        window_.reset();
    }

    void set_press_handler(PressHandler handler) override { on_press_ = std::move(handler); }

    Result<void> grab(std::uint32_t id, const Shortcut& shortcut) override {
        const std::string name = describe(shortcut);
        const UINT vk = virtual_key(shortcut.code);
        if (vk == 0) return fail("cannot register the shortcut " + name + ": no key of this keyboard produces it");
        if (id == 0 || id > kLargestHotkeyId) {
            return fail("cannot register the shortcut " + name + ": no hotkey identifier is left for it");
        }
        if (auto created = create_window(); !created) return created;
        if (!::RegisterHotKey(window_.get(), static_cast<int>(id), win32_modifiers(shortcut.modifiers), vk)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_HOTKEY_ALREADY_REGISTERED) {
                return fail("cannot register the shortcut " + name + ": another application has already registered it");
            }
            return fail(os::system_error_text("cannot register the shortcut " + name, code));
        }
        grabs_.push_back(Grab{id, hold_for(vk)});
        return {};
    }

    Result<std::unique_ptr<KeyProbe>> key_probe(KeyCode key) override {
        const UINT vk = virtual_key(key);
        if (vk == 0) return fail("no key of this keyboard produces the watched key");
        return std::make_unique<Win32KeyProbe>(hold_for(vk));
    }

private:
    struct Grab {
        std::uint32_t id;
        std::shared_ptr<KeyHold> hold;
    };

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32HotkeySource*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message == WM_HOTKEY) {
            self->on_hotkey(static_cast<std::uint32_t>(wparam));
            return 0;
        }
        if (self && message == WM_TIMER && wparam == kReleaseTimer) {
            self->look_for_releases();
            return 0;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    Result<void> create_window() {
        if (window_) return {};
        HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = window_proc;
        window_class.hInstance = instance;
        window_class.lpszClassName = kWindowClass;
        // The class stays registered for the process: another source (tests make several) reuses it.
        if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            return fail(os::last_error_text("cannot register global shortcuts: cannot register the window class"));
        }
        window_.reset(::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this));
        if (!window_) {
            return fail(os::last_error_text("cannot register global shortcuts: cannot create the message window"));
        }
        return {};
    }

    std::shared_ptr<KeyHold> hold_for(UINT vk) {
        for (const auto& hold : holds_) {
            if (hold->vk == vk) return hold;
        }
        holds_.push_back(std::make_shared<KeyHold>(vk));
        return holds_.back();
    }

    void on_hotkey(std::uint32_t id) {
        const Grab* grab = nullptr;
        for (const Grab& candidate : grabs_) {
            if (candidate.id == id) grab = &candidate;
        }
        if (!grab) return;
        KeyHold& hold = *grab->hold;
        // Only the first press of a hold counts, whatever the modifiers do meanwhile. A key that
        // is already up again was released since (a quick tap, or a queued message): not a repeat.
        if (hold.awaiting_release.load() && key_is_down(hold.vk)) return;
        hold.awaiting_release.store(true);
        // Nobody may look at the key after this press (the extension folds a press into a running
        // watch); the timer makes sure the mark goes once the key is up.
        ::SetTimer(window_.get(), kReleaseTimer, kReleaseTimerMs, nullptr);
        if (on_press_) on_press_(id);
    }

    void look_for_releases() {
        bool waiting = false;
        for (const auto& hold : holds_) {
            if (!hold->awaiting_release.load()) continue;
            if (key_is_down(hold->vk)) {
                waiting = true;
            } else {
                hold->awaiting_release.store(false);
            }
        }
        if (!waiting) ::KillTimer(window_.get(), kReleaseTimer);
    }

    PressHandler on_press_;
    std::vector<std::shared_ptr<KeyHold>> holds_;  // one per key, shared by its grabs and probes
    std::vector<Grab> grabs_;
    UniqueWindow window_;  // last: destroyed first, while the rest is still there
};

}  // namespace

std::unique_ptr<HotkeySource> make_system_hotkey_source() { return std::make_unique<Win32HotkeySource>(); }

}  // namespace platform::ext
