#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <string>

#include "ipc/run_key.hpp"

namespace platform::ipc {

Result<void> fill_with_system_random(std::span<unsigned char> bytes) {
    // The system's preferred generator (the kernel's CSPRNG); no algorithm handle to keep.
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        return fail(std::string("cannot read the system's random source (NTSTATUS ") + code + ")");
    }
    return {};
}

}  // namespace platform::ipc
