#include <windows.h>

#include <string>

#include "login_entry_store.hpp"
#include "os/system_error_windows.hpp"
#include "os/utf16_windows.hpp"

namespace platform::ext {

Result<std::string> current_executable_path() {
    // The longest path the system hands out, in UTF-16 units with the NUL.
    constexpr DWORD kLongestPath = 32'768;
    // Most paths fit; a longer one makes it grow.
    std::wstring buffer(128, L'\0');
    while (true) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) return fail(os::last_error_text("cannot find the running program"));
        // A path that does not fit comes back cut to the buffer (length == size).
        if (length < size) {
            buffer.resize(length);
            return os::to_utf8(buffer);
        }
        if (size >= kLongestPath) return fail("cannot find the running program: its path is too long");
        buffer.resize(size * 2 > kLongestPath ? kLongestPath : size * 2);
    }
}

}  // namespace platform::ext
