#include <windows.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "instance_channel.hpp"
#include "os/system_error_windows.hpp"
#include "os/utf16_windows.hpp"

namespace platform::ext {
namespace {

// A hung instance must not keep a launch around for ever: past this the launch ends as if
// answered (the message may still be handled later).
constexpr UINT kAnswerTimeoutMs = 20'000;

struct InstanceNames {
    std::wstring mutex;
    std::wstring window_class;
    std::wstring window_title;
};

InstanceNames instance_names(std::string_view key) {
    const std::string k(key);
    return InstanceNames{os::to_utf16(k + "-sim"), os::to_utf16(k + "-sic"), os::to_utf16(k + "-siw")};
}

// Owns the receiver window; destroys it on the thread that made it (the only thread allowed to).
class UniqueWindow {
public:
    UniqueWindow() = default;
    explicit UniqueWindow(HWND window) noexcept : window_(window), thread_(::GetCurrentThreadId()) {}
    ~UniqueWindow() { reset(); }
    UniqueWindow(UniqueWindow&& other) noexcept
        : window_(std::exchange(other.window_, nullptr)), thread_(other.thread_) {}
    UniqueWindow& operator=(UniqueWindow&& other) noexcept {
        if (this != &other) {
            reset();
            window_ = std::exchange(other.window_, nullptr);
            thread_ = other.thread_;
        }
        return *this;
    }
    UniqueWindow(const UniqueWindow&) = delete;
    UniqueWindow& operator=(const UniqueWindow&) = delete;

    HWND get() const noexcept { return window_; }
    explicit operator bool() const noexcept { return window_ != nullptr; }
    // True when the window is gone (or there was none).
    bool reset() noexcept {
        HWND window = std::exchange(window_, nullptr);
        if (!window) return true;
        // Whatever happens next, the procedure must no longer reach the channel.
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (::GetCurrentThreadId() == thread_) return ::DestroyWindow(window) != FALSE;
        // Only the creating thread may destroy it; the default handling of this closes it there.
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        return false;
    }

private:
    HWND window_ = nullptr;
    DWORD thread_ = 0;
};

// Claim: a named mutex <key>-sim, created owned by the claiming (main) thread and held for the
// instance's life. Receiver: a hidden top-level window of class <key>-sic titled <key>-siw that
// later launches find and send one WM_COPYDATA to.
class WindowsInstanceChannel final : public InstanceChannel {
public:
    ~WindowsInstanceChannel() override { release(); }

    Result<ClaimResult> claim(std::string_view key) override {
        if (mutex_) return ClaimResult::claimed;
        InstanceNames names = instance_names(key);
        ::SetLastError(ERROR_SUCCESS);
        os::UniqueHandle mutex(::CreateMutexW(nullptr, TRUE, names.mutex.c_str()));
        const DWORD error = ::GetLastError();
        if (!mutex) {
            // A mutex of that name that we may not open belongs to a running instance of ours
            // with other rights (an elevated one, say): busy like any other.
            if (error == ERROR_ACCESS_DENIED) return ClaimResult::busy;
            return fail(os::system_error_text("cannot create the instance mutex", error));
        }
        if (error == ERROR_ALREADY_EXISTS) {
            // The name outlives its holder while any other process keeps a handle to it (a
            // launch that is looking at it right now, say). A holder that ended without
            // letting go left it abandoned, and one that let go left it free: then it is ours.
            const DWORD waited = ::WaitForSingleObject(mutex.get(), 0);
            if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return ClaimResult::busy;
        }
        mutex_ = std::move(mutex);
        mutex_thread_ = ::GetCurrentThreadId();
        names_ = std::move(names);
        return ClaimResult::claimed;
    }

    // `post` is not needed here: the receiver window belongs to the calling (main) thread, so
    // its procedure, and with it the handler, already runs on the main thread. A sent message
    // reaches it only when that thread takes messages, like every other window event.
    Result<void> listen(PostToMain /*post*/, MessageHandler handler) override {
        if (!mutex_) return fail("only the holder of the instance claim takes hand-offs");
        if (window_) return {};
        HINSTANCE module = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = &WindowsInstanceChannel::window_procedure;
        window_class.hInstance = module;
        window_class.lpszClassName = names_.window_class.c_str();
        if (!class_registered_) {
            if (::RegisterClassExW(&window_class) == 0) {
                return fail(os::last_error_text("cannot register the instance receiver"));
            }
            class_registered_ = true;
        }
        handler_ = std::move(handler);
        // Top-level, so that FindWindow sees it (a message-only window is invisible to it);
        // never shown, never activated, and no taskbar button.
        HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, names_.window_class.c_str(),
                                        names_.window_title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, module,
                                        this);
        if (!window) {
            // Without a display driver the system makes no window and gives no reason.
            const DWORD error = ::GetLastError();
            unregister_class();
            if (error == ERROR_SUCCESS) return fail("cannot create the instance receiver: the system made no window");
            return fail(os::system_error_text("cannot create the instance receiver", error));
        }
        window_ = UniqueWindow(window);
        return {};
    }

    SendResult send(std::string_view key, const ChannelMessage& message) override {
        const InstanceNames names = instance_names(key);
        HWND receiver = ::FindWindowW(names.window_class.c_str(), names.window_title.c_str());
        if (!receiver) return SendResult::unreachable;
        if (message.data.size() > std::numeric_limits<DWORD>::max()) return SendResult::unreachable;
        // The holder brings its window forward in its callback; only the foreground process
        // (this launch, started by the user) may let it.
        DWORD holder = 0;
        if (::GetWindowThreadProcessId(receiver, &holder) != 0 && holder != 0) ::AllowSetForegroundWindow(holder);

        COPYDATASTRUCT data{};
        data.dwData = message.data_id;
        data.cbData = static_cast<DWORD>(message.data.size());
        data.lpData = const_cast<char*>(message.data.data());
        DWORD_PTR answer = 0;
        ::SetLastError(ERROR_SUCCESS);
        const LRESULT sent = ::SendMessageTimeoutW(receiver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                                   SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerTimeoutMs, &answer);
        if (sent != 0) {
            // A receiver that refuses a hand-off is one that is going away.
            return answer == TRUE ? SendResult::answered : SendResult::unreachable;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_TIMEOUT) return SendResult::unanswered;
        // ERROR_INVALID_WINDOW_HANDLE: the window went between the lookup and the message.
        return SendResult::unreachable;
    }

    void release() override {
        // The receiver goes first: once the mutex is free a new first instance makes its own.
        if (window_.reset()) unregister_class();
        if (mutex_) {
            // Only the owning thread can release it; from any other, closing the handle still
            // removes the name unless someone else has it open.
            if (::GetCurrentThreadId() == mutex_thread_) ::ReleaseMutex(mutex_.get());
            mutex_.reset();
        }
    }

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* channel = reinterpret_cast<WindowsInstanceChannel*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message) {
            case WM_COPYDATA:
                return channel ? channel->receive(reinterpret_cast<const COPYDATASTRUCT*>(lparam)) : FALSE;
            case WM_CLOSE:
                // Anyone may post this to a top-level window; the receiver lives as long as the
                // claim. release() destroys it (or, from another thread, detaches it first).
                if (channel) return 0;
                break;
            default:
                break;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    // The answer: TRUE once the handler has returned, FALSE for a message that is refused.
    LRESULT receive(const COPYDATASTRUCT* data) noexcept {
        if (!data) return FALSE;
        if (data->cbData > kMaxMessageBytes) return FALSE;
        if (data->cbData > 0 && !data->lpData) return FALSE;
        // Identifiers beyond 32 bits are of no kind we know: answered and ignored, never cut
        // down to one we do.
        if (data->dwData > std::numeric_limits<std::uint32_t>::max()) return TRUE;
        if (!handler_) return TRUE;
        try {
            ChannelMessage message;
            message.data_id = static_cast<std::uint32_t>(data->dwData);
            if (data->cbData > 0) message.data.assign(static_cast<const char*>(data->lpData), data->cbData);
            // Copied: the handler may end this channel's listening while it runs.
            MessageHandler handler = handler_;
            handler(message);
        } catch (...) {
            // Nothing may unwind through the system's message dispatch.
            return FALSE;
        }
        return TRUE;
    }

    void unregister_class() {
        if (!class_registered_) return;
        if (::UnregisterClassW(names_.window_class.c_str(), ::GetModuleHandleW(nullptr))) class_registered_ = false;
    }

    os::UniqueHandle mutex_;
    DWORD mutex_thread_ = 0;
    InstanceNames names_;
    bool class_registered_ = false;
    MessageHandler handler_;
    UniqueWindow window_;
};

}  // namespace

std::unique_ptr<InstanceChannel> make_system_instance_channel() { return std::make_unique<WindowsInstanceChannel>(); }

}  // namespace platform::ext
