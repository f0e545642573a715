#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "handoff_message.hpp"
#include "os/utf16_windows.hpp"

namespace platform::ext {
namespace {

// Split the way the C runtime splits it, so the running instance sees what main() would.
std::vector<std::string> current_args() {
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (!argv) return args;
    args.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) args.push_back(os::to_utf8(argv[i]));
    ::LocalFree(argv);
    return args;
}

std::string current_dir() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        // A directory that cannot be read is simply not told.
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return os::to_utf8(buffer);
        }
        // Too small: the answer is the size needed, counting the NUL.
        if (length > (1u << 16)) return {};
        buffer.resize(length);
    }
}

}  // namespace

Handoff current_launch() { return Handoff{current_args(), current_dir()}; }

}  // namespace platform::ext
