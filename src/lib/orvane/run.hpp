#pragma once
// The whole life of the process as one straight sequence.

#include <functional>

#include "platform/context.hpp"
#include "platform/result.hpp"

namespace orvane {

using ContextFactory = std::function<platform::Result<platform::AppContext>()>;

// Assembles, builds and runs the shell; returns the status the process ends with.
int run();

// The same with another context factory (tests use one that fails).
int run_with(const ContextFactory& make_context);

}  // namespace orvane
