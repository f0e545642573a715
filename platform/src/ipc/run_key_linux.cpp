#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "ipc/run_key.hpp"

namespace platform::ipc {

Result<std::string> make_run_key() {
    std::array<unsigned char, kRunKeyBytes> bytes{};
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
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    key.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        key += kHex[byte >> 4];
        key += kHex[byte & 0x0F];
    }
    return key;
}

}  // namespace platform::ipc
