#pragma once
// The whole life of the process as one straight sequence.

#include <functional>
#include <memory>

#include "platform/context.hpp"
#include "platform/ext/autostart.hpp"
#include "platform/ext/global_shortcut.hpp"
#include "platform/ext/opener.hpp"
#include "platform/ext/single_instance.hpp"
#include "platform/result.hpp"

namespace orvane {

using ContextFactory = std::function<platform::Result<platform::AppContext>()>;

// The four extensions the shell registers, in registration order.
struct Extensions {
    std::unique_ptr<platform::ext::SingleInstance> single_instance;
    std::unique_ptr<platform::ext::Opener> opener;
    std::unique_ptr<platform::ext::Autostart> autostart;
    std::unique_ptr<platform::ext::GlobalShortcut> global_shortcut;
};

// The extensions on this system's services, wired to the shell's handlers: the hand-off
// callback, no extra login arguments and no name override, no shortcuts yet and the shortcut
// handler.
Extensions system_extensions();

// Assembles, builds and runs the shell; returns the status the process ends with.
int run();

// The same with another context and other extensions (tests use in-memory services).
int run_with(const ContextFactory& make_context, Extensions extensions);

}  // namespace orvane
