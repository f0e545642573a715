#pragma once
// Runs a function on a fresh thread with a chosen stack size and waits for it.

#include <cstddef>
#include <functional>

#include "platform/result.hpp"

namespace platform {

// The error carries the system's description when the thread cannot be started.
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& task);

}  // namespace platform
