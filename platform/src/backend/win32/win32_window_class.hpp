#pragma once
// Window classes of the Win32 backend, registered once per process, and the usual way of
// reaching a C++ object from its window procedure.

#include <windows.h>

#include "platform/result.hpp"

namespace platform::win32 {

// Registers `name` with `procedure` (and the application's icon, when given); registering a
// class that this process already registered is no error.
Result<void> register_window_class(const wchar_t* name, WNDPROC procedure, HICON icon = nullptr);

// The object passed as the last argument of CreateWindowExW, kept in the window's user data
// from WM_NCCREATE on; nothing before that.
template <class T>
T* window_owner(HWND window, UINT message, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* owner = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        return owner;
    }
    return reinterpret_cast<T*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace platform::win32
