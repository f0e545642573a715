#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "login_entry_store.hpp"

namespace platform::ext {

Result<std::string> current_executable_path() {
    std::string buffer(256, '\0');
    while (true) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return fail(std::string("cannot find the running program: ") + std::strerror(errno));
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            // After an upgrade replaced the program on disk, the link names the old file with
            // this mark; the path that starts the program at login is the one without it.
            constexpr std::string_view kReplaced = " (deleted)";
            if (buffer.ends_with(kReplaced)) buffer.resize(buffer.size() - kReplaced.size());
            return buffer;
        }
        if (buffer.size() >= (1u << 16)) return fail("cannot find the running program: its path is too long");
        buffer.resize(buffer.size() * 2);  // readlink truncates silently: try again with room
    }
}

}  // namespace platform::ext
