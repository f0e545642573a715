#pragma once
// The per-run key: made once per run from the operating system's random source, handed to
// pages by the bootstrap script and never written to any log.

#include <cstddef>
#include <string>

#include "platform/result.hpp"

namespace platform::ipc {

inline constexpr std::size_t kRunKeyBytes = 32;

// kRunKeyBytes random bytes as lower-case hex. One implementation per OS (run_key_<os>.cpp).
Result<std::string> make_run_key();

}  // namespace platform::ipc
