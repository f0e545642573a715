#include <windows.h>

#include <bcrypt.h>

#include <array>
#include <cstdio>
#include <string>

#include "ipc/run_key.hpp"

namespace platform::ipc {

Result<std::string> make_run_key() {
    std::array<unsigned char, kRunKeyBytes> bytes{};
    // The system's preferred generator (the kernel's CSPRNG); no algorithm handle to keep.
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        return fail(std::string("cannot read the system's random source (NTSTATUS ") + code + ")");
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
