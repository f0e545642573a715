#include "os/system_error_windows.hpp"

#include "os/utf16_windows.hpp"

namespace platform::os {

std::string system_error_text(std::string_view what, DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string description;
    if (length > 0 && buffer) {
        description = to_utf8(std::wstring_view(buffer, length));
        // The system's texts end with ".\r\n"; a message line must not.
        while (!description.empty() && (description.back() == '\n' || description.back() == '\r' ||
                                        description.back() == ' ' || description.back() == '.')) {
            description.pop_back();
        }
    }
    if (buffer) ::LocalFree(buffer);
    std::string text(what);
    text += ": ";
    text += description.empty() ? "unknown error" : description;
    text += " (os error " + std::to_string(code) + ")";
    return text;
}

std::string last_error_text(std::string_view what) { return system_error_text(what, ::GetLastError()); }

}  // namespace platform::os
