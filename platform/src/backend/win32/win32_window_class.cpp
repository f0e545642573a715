#include "win32_window_class.hpp"

#include "os/system_error_windows.hpp"

namespace platform::win32 {

Result<void> register_window_class(const wchar_t* name, WNDPROC procedure, HICON icon) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hIcon = icon;
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = name;
    if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return fail(os::last_error_text("cannot register a window class"));
    }
    return {};
}

}  // namespace platform::win32
