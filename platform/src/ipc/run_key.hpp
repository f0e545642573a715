#pragma once
// The per-run key: made once per run from the operating system's random source, handed to
// pages by the bootstrap script and never written to any log.

#include <cstddef>
#include <span>
#include <string>

#include "platform/result.hpp"

namespace platform::ipc {

inline constexpr std::size_t kRunKeyBytes = 32;

// kRunKeyBytes random bytes as lower-case hex.
Result<std::string> make_run_key();

// Fills `bytes` from the system's CSPRNG. One implementation per OS (run_key_<os>.cpp).
Result<void> fill_with_system_random(std::span<unsigned char> bytes);

}  // namespace platform::ipc
