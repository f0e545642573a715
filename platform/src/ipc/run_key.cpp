#include "ipc/run_key.hpp"

#include <array>

namespace platform::ipc {

Result<std::string> make_run_key() {
    std::array<unsigned char, kRunKeyBytes> bytes{};
    if (auto filled = fill_with_system_random(bytes); !filled) return std::unexpected(filled.error());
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
