#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ipc/run_key.hpp"

namespace platform::ipc {

Result<void> fill_with_system_random(std::span<unsigned char> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom() reads the kernel's CSPRNG; it blocks only until the pool is first
        // seeded, and may return fewer bytes or be interrupted by a signal.
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(std::string("cannot read the system's random source: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace platform::ipc
